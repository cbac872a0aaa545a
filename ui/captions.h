// What the user reads on the window: Russian captions, ASCII column captions,
// terminated as the system takes them.
#pragma once

namespace glyphwright::ui {

inline constexpr wchar_t kApplicationTitle[] = L"Glyphwright";
inline constexpr wchar_t kMainFormTitle[] = L"MainForm";
inline constexpr wchar_t kOpenCaption[] = L"Открыть";
inline constexpr wchar_t kExecuteCaption[] = L"Выполнить";
inline constexpr wchar_t kReplaceCaption[] = L"Заменить на";
inline constexpr wchar_t kUndoCaption[] = L"Создать записи для отмены";
inline constexpr wchar_t kOffsetColumnCaption[] = L"Offset";
inline constexpr wchar_t kFontColumnCaption[] = L"Font";
inline constexpr wchar_t kCharsetColumnCaption[] = L"Charset";
inline constexpr wchar_t kFontFace[] = L"MS Sans Serif";

}  // namespace glyphwright::ui
