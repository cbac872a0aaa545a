#include "user_messages.h"

// after windows.h, which it needs
#include <cderr.h>

#include <algorithm>
#include <array>

#include "captions.h"
#include "decimal_text.h"

namespace glyphwright::ui {
namespace {

constexpr std::size_t kReasonCapacity = 512;
// Ends the dialog's message and the scan's, stored once.
constexpr char kListEmpty[] = "\n\nСписок пуст.";

void AppendFileLine(MessageText& text, const char* before, const wchar_t* path) {
  text.Append(before).Append(":\n").Append(path).Append("\n\n");
}

bool IsTrailingSpace(wchar_t c) {
  return c == L'\n' || c == L'\r' || c == L' ';
}

bool EndsSentence(wchar_t c) {
  return c == L'.' || c == L'!' || c == L'?';
}

// Whether a Russian adjective after "из N" is singular: 1, 21, 101, but not 11 or 111.
bool TakesSingular(std::uint64_t count) {
  // A count of the list's rows, which fit in 32 bits (and 32-bit division needs no helper).
  const auto rows = static_cast<std::uint32_t>(count);
  return rows % 10 == 1 && rows % 100 != 11;
}

// A sentence that ends in a count.
void AppendCount(MessageText& text, const char* words, std::uint64_t count) {
  text.AppendNumber(words, count).Append(".");
}

// Rows written with the byte they held are not counted as rewritten, but told apart.
void AppendAlreadySet(MessageText& text, std::uint64_t alreadySet) {
  if (alreadySet != 0) AppendCount(text, " Уже с нужным набором символов: ", alreadySet);
}

// What may be behind a refused open, less what the system's reason has said already.
const char* OpenForWritingHint(SystemError error) {
  switch (error) {
    case ERROR_ACCESS_DENIED:
      return "Возможно, он только для чтения.";
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return "Закройте программу, которая с ним работает, и нажмите «Выполнить» снова.";
    default:
      return "Он может быть только для чтения, доступ к нему может быть запрещён, или его держит открытым "
             "другая программа.";
  }
}

}  // namespace

// Keeps Length at 2047 or less, so the last place is free for the terminator. With Length at 2040
// there is room for 7 characters: a text of 10 loses its last 3, and later appends add nothing.
MessageText& MessageText::Append(std::wstring_view text) {
  const std::size_t room = Text.size() - 1 - Length;
  const std::size_t taken = std::min(room, text.size());
  std::copy_n(text.data(), taken, Text.data() + Length);
  Length += taken;
  Text[Length] = L'\0';
  return *this;
}

MessageText& MessageText::Append(std::string_view words) {
  // One wide character per byte in this code page, so a cut to the room left always fits.
  const std::size_t taken = std::min(Text.size() - 1 - Length, words.size());
  if (taken == 0) return *this;
  Length +=
      static_cast<std::size_t>(MultiByteToWideChar(kWordsCodePage, 0, words.data(), static_cast<int>(taken),
                                                   Text.data() + Length, static_cast<int>(taken)));
  Text[Length] = L'\0';
  return *this;
}

MessageText& MessageText::Append(const char* words) {
  return Append(std::string_view(words));
}

MessageText& MessageText::AppendNumber(const char* words, std::uint64_t value) {
  std::array<char, kOffsetTextSize> digits;
  // Digits are the same bytes in Windows-1251.
  return Append(words).Append(DecimalText(value, digits));
}

MessageText& MessageText::AppendReason(SystemError error) {
  std::array<wchar_t, kReasonCapacity> reason;
  DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
                                reason.data(), static_cast<DWORD>(reason.size()), nullptr);
  while (length > 0 && IsTrailingSpace(reason[length - 1])) --length;
  AppendNumber(length == 0 ? "Причина неизвестна (код ошибки " : "Причина (код ошибки ", error);
  if (length == 0) return Append(").");
  // The system's words as they stand; its sentence ends once, with its own mark where it has one.
  Append("): ").Append({reason.data(), length});
  return EndsSentence(reason[length - 1]) ? *this : Append(".");
}

bool DescribeDialogFailure(DWORD error, MessageText& text) {
  if (error == 0) return false;
  text.AppendNumber("Не удалось выбрать файл: окно выбора файла сообщило об ошибке (код ошибки ", error);
  text.Append(").");
  if (error == FNERR_BUFFERTOOSMALL) text.Append(" Путь к файлу слишком длинный.");
  text.Append(kListEmpty);
  return true;
}

bool DescribeScan(const ScanResult& result, const wchar_t* path, MessageText& text) {
  switch (result.Status) {
    case EngineStatus::FileMissing:
    case EngineStatus::OpenFailed:
      AppendFileLine(text, "Не удалось открыть файл", path);
      text.AppendReason(result.Error);
      text.Append(kListEmpty)
          .Append(" Если файл занят другой программой, закройте её и откройте файл снова.");
      return true;
    case EngineStatus::ReadFailed:
      AppendFileLine(text, "Не удалось дочитать файл", path);
      text.AppendReason(result.Error);
      AppendCount(text, "\n\nВ списке только записи, найденные до ошибки: ", result.RowsFound);
      return true;
    default:
      return false;
  }
}

bool DescribeRewrite(const RewriteOutcome& result, BoxChoice choice, const wchar_t* path, MessageText& text) {
  // Rows whose byte changed: those written that held the new byte already are told apart.
  const std::uint64_t changedRows = result.Rewritten - result.AlreadySet;
  switch (result.Status) {
    case EngineStatus::Ok:
      if (result.Skipped == 0 && result.ChangedSinceScan == 0) return false;
      AppendFileLine(text, "Файл изменился после того, как был открыт", path);
      if (result.Skipped != 0) {
        text.AppendNumber("Пропущено записей: ", result.Skipped);
        text.Append(result.Skipped == 1
                        ? " (на её месте в файле больше нет записи шрифта, этот байт не тронут). "
                        : " (на их месте в файле больше нет записи шрифта, эти байты не тронуты). ");
      }
      if (result.ChangedSinceScan != 0) {
        text.AppendNumber("Записей, у которых с тех пор сменился набор символов: ", result.ChangedSinceScan);
        text.Append(" (в списке теперь показан нынешний). ");
      }
      AppendCount(text, "Переписано: ", changedRows);
      AppendAlreadySet(text, result.AlreadySet);
      text.Append("\n\nОткройте файл снова, чтобы увидеть его нынешние записи.");
      return true;
    case EngineStatus::PathIsDirectory:
    case EngineStatus::FileMissing:
    case EngineStatus::OpenFailed:
      // A missing file is told by the system's reason, not by the first line too.
      AppendFileLine(text, "Не удалось открыть файл для записи", path);
      // Only the dialog sets the path, and it takes files: a folder there now has replaced the file.
      if (result.Status == EngineStatus::PathIsDirectory) {
        text.Append("Под этим именем теперь папка, а не файл.");
      } else {
        text.AppendReason(result.Error);
      }
      if (result.Status == EngineStatus::OpenFailed) {
        text.Append("\n\nФайл не изменён. ").Append(OpenForWritingHint(result.Error));
      } else {
        text.Append("\n\nНичего не записано. Если файл переименован или перемещён, откройте его снова.");
      }
      return true;
    case EngineStatus::ReadFailed:
    case EngineStatus::WriteFailed:
    case EngineStatus::FlushFailed:
      AppendFileLine(text,
                     result.Status == EngineStatus::ReadFailed    ? "Ошибка чтения файла"
                     : result.Status == EngineStatus::WriteFailed ? "Ошибка записи в файл"
                                                                  : "Не удалось сохранить изменения в файле",
                     path);
      text.AppendReason(result.Error);
      text.AppendNumber("\n\nРабота прервана. Переписано записей: ", changedRows)
          .AppendNumber(" из ", result.RowsDone);
      AppendAlreadySet(text.Append(TakesSingular(result.RowsDone) ? " просмотренной." : " просмотренных."),
                       result.AlreadySet);
      if (result.Skipped != 0) AppendCount(text, " Пропущено изменившихся: ", result.Skipped);
      return true;
    case EngineStatus::NoSelection:
      text.Append("Ничего не записано: ")
          .Append(choice.FromIndex < 0 && choice.ToIndex < 0 ? "в обоих полях"
                  : choice.FromIndex < 0 ? "в левом поле (что заменить)"
                                         : "в правом поле (на что заменить)")
          .Append(" введён текст, а не выбран набор символов.\n\nВыберите пункт из списка.");
      return true;
    default:
      return false;
  }
}

void TellUser(HWND owner, const MessageText& text) {
  MessageBoxW(owner, text.Terminated(), kApplicationTitle, MB_OK | MB_ICONWARNING);
}

}  // namespace glyphwright::ui
