// What the user reads on the window: Russian captions, ASCII column captions.
#pragma once

#include <string_view>

namespace glyphwright::ui {

// The program test finds the two top-level windows by these titles, Glyphwright and MainForm,
// which it spells out as its own literals. Change a title here and there together, or the test
// waits in vain for its window.
inline constexpr std::wstring_view kApplicationTitle = L"Glyphwright";
inline constexpr std::wstring_view kMainFormTitle = L"MainForm";
inline constexpr std::wstring_view kOpenCaption = L"Открыть";
inline constexpr std::wstring_view kExecuteCaption = L"Выполнить";
inline constexpr std::wstring_view kReplaceCaption = L"Заменить на";
inline constexpr std::wstring_view kUndoCaption = L"Создать записи для отмены";
inline constexpr std::wstring_view kOffsetColumnCaption = L"Offset";
inline constexpr std::wstring_view kFontColumnCaption = L"Font";
inline constexpr std::wstring_view kCharsetColumnCaption = L"Charset";
inline constexpr std::wstring_view kFontFace = L"MS Sans Serif";

}  // namespace glyphwright::ui
