// Which results the user is told about, and in what words: the whole text of
// each message, written out by hand, and how the system's reason joins it.
// Cases that no real file produces on demand (a read or write failing part
// way) are met here.
#include "user_messages.h"

#include <gtest/gtest.h>

#include <string>

namespace glyphwright::ui {
namespace {

// Compares the messages built by DescribeRewrite and DescribeScan with complete expected texts,
// then tests the MessageText buffer they write into. The tables feed made-up engine results
// through the two functions, and a null expected text means that the function must return false
// and leave the buffer empty. Most rows use an error code without system words, which keeps their
// texts the same on any system language. The tests with real codes ask the system for its words at
// run time and build the expected sentence around them.
constexpr const wchar_t* kPath = L"C:\\fonts\\report.doc";
// A code of the customer range: the system has no words for it.
constexpr SystemError kWordlessError = 0x20000001;

// One row of the rewrite table. In the engine's part the numbers after the status are the error
// code, the rows written, the rows skipped and the rows looked at. A row that gives only the
// engine's part leaves the two counts after it at zero.
struct RewriteCase {
  const char* Name;
  // The engine's result, then the rows written that held the new byte and those changed since the scan.
  RewriteOutcome Result;
  // The positions chosen in the left and right boxes; -1 stands for typed text that matches no
  // selection.
  BoxChoice Choice;
  const wchar_t* Said;  // nullptr: nothing is said
};

// The count reported as rewritten leaves out rows that already held the new byte: with 7 written,
// 2 of them already right, and 9 looked at, the text says 5 of 9, then 2. The counts 1, 11 and 21
// are there for Russian grammar. After "из", 1 and 21 take the singular ending and 11 the plural,
// while the skipped-rows sentence uses the singular for 1 but the plural for 21, so the two places
// need different rules.
TEST(UserMessages, RewriteResultsInWords) {
  const RewriteCase cases[] = {
      {"success", {EngineStatus::Ok, 0, 5, 0, 5}, {0, 0}, nullptr},
      {"empty path", {EngineStatus::PathEmpty, 0, 0, 0, 0}, {0, 0}, nullptr},
      {"a folder where the file was",
       {EngineStatus::PathIsDirectory, 0, 0, 0, 0},
       {0, 0},
       L"Не удалось открыть файл для записи:\nC:\\fonts\\report.doc\n\n"
       L"Под этим именем теперь папка, а не файл.\n\n"
       L"Ничего не записано. Если файл переименован или перемещён, откройте его снова."},
      {"skipped rows",
       {EngineStatus::Ok, 0, 3, 2, 5},
       {0, 0},
       L"Файл изменился после того, как был открыт:\nC:\\fonts\\report.doc\n\n"
       L"Пропущено записей: 2 (на их месте в файле больше нет записи шрифта, эти байты не тронуты). "
       L"Переписано: 3.\n\nОткройте файл снова, чтобы увидеть его нынешние записи."},
      {"one row skipped",
       {EngineStatus::Ok, 0, 3, 1, 4},
       {0, 0},
       L"Файл изменился после того, как был открыт:\nC:\\fonts\\report.doc\n\n"
       L"Пропущено записей: 1 (на её месте в файле больше нет записи шрифта, этот байт не тронут). "
       L"Переписано: 3.\n\nОткройте файл снова, чтобы увидеть его нынешние записи."},
      {"twenty-one rows skipped",
       {EngineStatus::Ok, 0, 0, 21, 21},
       {0, 0},
       L"Файл изменился после того, как был открыт:\nC:\\fonts\\report.doc\n\n"
       L"Пропущено записей: 21 (на их месте в файле больше нет записи шрифта, эти байты не тронуты). "
       L"Переписано: 0.\n\nОткройте файл снова, чтобы увидеть его нынешние записи."},
      {"skipped rows, and a written one that held the new byte",
       {{EngineStatus::Ok, 0, 6, 1, 7}, 1},
       {0, 0},
       L"Файл изменился после того, как был открыт:\nC:\\fonts\\report.doc\n\n"
       L"Пропущено записей: 1 (на её месте в файле больше нет записи шрифта, этот байт не тронут). "
       L"Переписано: 5. Уже с нужным набором символов: 1.\n\n"
       L"Откройте файл снова, чтобы увидеть его нынешние записи."},
      {"a row whose charset changed since the scan",
       {{EngineStatus::Ok, 0, 2, 0, 5}, 0, 1},
       {0, 0},
       L"Файл изменился после того, как был открыт:\nC:\\fonts\\report.doc\n\n"
       L"Записей, у которых с тех пор сменился набор символов: 1 (в списке теперь показан нынешний). "
       L"Переписано: 2.\n\nОткройте файл снова, чтобы увидеть его нынешние записи."},
      {"skipped rows, changed charsets and a row that held the new byte",
       {{EngineStatus::Ok, 0, 3, 2, 9}, 1, 4},
       {0, 0},
       L"Файл изменился после того, как был открыт:\nC:\\fonts\\report.doc\n\n"
       L"Пропущено записей: 2 (на их месте в файле больше нет записи шрифта, эти байты не тронуты). "
       L"Записей, у которых с тех пор сменился набор символов: 4 (в списке теперь показан нынешний). "
       L"Переписано: 2. Уже с нужным набором символов: 1.\n\n"
       L"Откройте файл снова, чтобы увидеть его нынешние записи."},
      {"gone",
       {EngineStatus::FileMissing, kWordlessError, 0, 0, 0},
       {0, 0},
       L"Не удалось открыть файл для записи:\nC:\\fonts\\report.doc\n\n"
       L"Причина неизвестна (код ошибки 536870913).\n\n"
       L"Ничего не записано. Если файл переименован или перемещён, откройте его снова."},
      {"open refused",
       {EngineStatus::OpenFailed, kWordlessError, 0, 0, 0},
       {0, 0},
       L"Не удалось открыть файл для записи:\nC:\\fonts\\report.doc\n\n"
       L"Причина неизвестна (код ошибки 536870913).\n\n"
       L"Файл не изменён. Он может быть только для чтения, доступ к нему может быть запрещён, "
       L"или его держит открытым другая программа."},
      {"write failed part way",
       {EngineStatus::WriteFailed, kWordlessError, 7, 0, 9},
       {0, 0},
       L"Ошибка записи в файл:\nC:\\fonts\\report.doc\n\nПричина неизвестна (код ошибки 536870913).\n\n"
       L"Работа прервана. Переписано записей: 7 из 9 просмотренных."},
      {"write failed after rows that held the new byte",
       {{EngineStatus::WriteFailed, kWordlessError, 7, 1, 9}, 2},
       {0, 0},
       L"Ошибка записи в файл:\nC:\\fonts\\report.doc\n\nПричина неизвестна (код ошибки 536870913).\n\n"
       L"Работа прервана. Переписано записей: 5 из 9 просмотренных. Уже с нужным набором символов: 2. "
       L"Пропущено изменившихся: 1."},
      {"write failed on the first row",
       {EngineStatus::WriteFailed, kWordlessError, 0, 0, 1},
       {0, 0},
       L"Ошибка записи в файл:\nC:\\fonts\\report.doc\n\nПричина неизвестна (код ошибки 536870913).\n\n"
       L"Работа прервана. Переписано записей: 0 из 1 просмотренной."},
      {"write failed on the twenty-first row",
       {EngineStatus::WriteFailed, kWordlessError, 20, 0, 21},
       {0, 0},
       L"Ошибка записи в файл:\nC:\\fonts\\report.doc\n\nПричина неизвестна (код ошибки 536870913).\n\n"
       L"Работа прервана. Переписано записей: 20 из 21 просмотренной."},
      {"write failed on the eleventh row",
       {EngineStatus::WriteFailed, kWordlessError, 10, 0, 11},
       {0, 0},
       L"Ошибка записи в файл:\nC:\\fonts\\report.doc\n\nПричина неизвестна (код ошибки 536870913).\n\n"
       L"Работа прервана. Переписано записей: 10 из 11 просмотренных."},
      {"read failed part way",
       {EngineStatus::ReadFailed, kWordlessError, 4, 1, 6},
       {0, 0},
       L"Ошибка чтения файла:\nC:\\fonts\\report.doc\n\nПричина неизвестна (код ошибки 536870913).\n\n"
       L"Работа прервана. Переписано записей: 4 из 6 просмотренных. Пропущено изменившихся: 1."},
      {"flush failed",
       {EngineStatus::FlushFailed, kWordlessError, 2, 0, 2},
       {0, 0},
       L"Не удалось сохранить изменения в файле:\nC:\\fonts\\report.doc\n\n"
       L"Причина неизвестна (код ошибки 536870913).\n\nРабота прервана. Переписано записей: 2 из 2 "
       L"просмотренных."},
      {"typed into the from box",
       {EngineStatus::NoSelection, 0, 0, 0, 0},
       {-1, 0},
       L"Ничего не записано: в левом поле (что заменить) введён текст, а не выбран набор символов.\n\n"
       L"Выберите пункт из списка."},
      {"typed into the to box",
       {EngineStatus::NoSelection, 0, 0, 0, 0},
       {0, -1},
       L"Ничего не записано: в правом поле (на что заменить) введён текст, а не выбран набор символов.\n\n"
       L"Выберите пункт из списка."},
      {"typed into both",
       {EngineStatus::NoSelection, 0, 0, 0, 0},
       {-1, -1},
       L"Ничего не записано: в обоих полях введён текст, а не выбран набор символов.\n\n"
       L"Выберите пункт из списка."},
  };
  for (const RewriteCase& c : cases) {
    SCOPED_TRACE(c.Name);
    MessageText text;
    // The return value tells the caller whether there is anything to show, so it is checked apart
    // from the text.
    EXPECT_EQ(DescribeRewrite(c.Result, c.Choice, kPath, text), c.Said != nullptr);
    // For a silent result the buffer must be empty too, not merely ignored.
    EXPECT_EQ(std::wstring(text.View()), c.Said == nullptr ? L"" : c.Said);
  }
}

// One row of the scan table. The result holds the status, the error code and the number of records
// found, which appears in the text only when reading failed part way.
struct ScanCase {
  const char* Name;
  ScanResult Result;
  const wchar_t* Said;  // nullptr: nothing is said
};

// The scan is silent about a directory, although a rewrite reports one. A missing file and a
// refused open share one text here, whereas the rewrite table expects different advice for each.
TEST(UserMessages, ScanResultsInWords) {
  const ScanCase cases[] = {
      {"success", {EngineStatus::Ok, 0, 12}, nullptr},
      {"empty path", {EngineStatus::PathEmpty, 0, 0}, nullptr},
      {"directory", {EngineStatus::PathIsDirectory, 0, 0}, nullptr},
      {"refused",
       {EngineStatus::OpenFailed, kWordlessError, 0},
       L"Не удалось открыть файл:\nC:\\fonts\\report.doc\n\nПричина неизвестна (код ошибки 536870913).\n\n"
       L"Список пуст. Если файл занят другой программой, закройте её и откройте файл снова."},
      {"gone",
       {EngineStatus::FileMissing, kWordlessError, 0},
       L"Не удалось открыть файл:\nC:\\fonts\\report.doc\n\nПричина неизвестна (код ошибки 536870913).\n\n"
       L"Список пуст. Если файл занят другой программой, закройте её и откройте файл снова."},
      {"read failed part way",
       {EngineStatus::ReadFailed, kWordlessError, 41},
       L"Не удалось дочитать файл:\nC:\\fonts\\report.doc\n\nПричина неизвестна (код ошибки 536870913).\n\n"
       L"В списке только записи, найденные до ошибки: 41."},
  };
  for (const ScanCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // A new buffer for each row, so no text from the row before can pass for this one's or spoil a
    // silent case.
    MessageText text;
    EXPECT_EQ(DescribeScan(c.Result, kPath, text), c.Said != nullptr);
    EXPECT_EQ(std::wstring(text.View()), c.Said == nullptr ? L"" : c.Said);
  }
}

// The system's own words for a code, without the line break it ends them with.
std::wstring SystemWords(SystemError error) {
  wchar_t words[512] = {};
  // Inserts are ignored because no arguments are passed for them. A code without system words
  // gives length 0, and so an empty string.
  DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
                                words, 512, nullptr);
  std::wstring said(words, length);
  // Keeps a closing full stop, which callers look for when they work out how the sentence must
  // end. If nothing but trimmed characters is left, npos + 1 wraps to 0 and the whole string is
  // erased.
  said.erase(said.find_last_not_of(L"\r\n ") + 1);
  return said;
}

// Where a sentence ends twice (". (код…)." or "..") or a new one starts in lower case.
std::wstring FirstSentenceFault(const std::wstring& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == L'.') {
      // Looks past spaces and brackets to what follows the full stop. In ". (код ошибки 5)." it
      // lands on "код ", which shows that the code was put after a sentence already closed. Line
      // breaks are not skipped, so a paragraph's end is no fault, and neither is the dot in
      // report.doc, which has a letter right after it.
      std::size_t next = i + 1;
      while (next < text.size() && (text[next] == L' ' || text[next] == L'(' || text[next] == L')')) ++next;
      if (next < text.size() && (text[next] == L'.' || text.compare(next, 4, L"код ") == 0))
        return L"ends twice: " + text.substr(i);
    }
    // A sentence starts at the beginning of the text, after a full stop and a space, or after a
    // blank line. A single line break does not count, so the path on its own line is not taken for
    // a sentence.
    const bool starts = i == 0 || (i >= 2 && text.compare(i - 2, 2, L". ") == 0) ||
                        (i >= 2 && text.compare(i - 2, 2, L"\n\n") == 0);
    if (starts && ((text[i] >= L'а' && text[i] <= L'я') || (text[i] >= L'a' && text[i] <= L'z')))
      return L"starts in lower case: " + text.substr(i);
  }
  // Empty means no fault; otherwise the result names the fault and quotes the text from there,
  // which makes the failed comparison readable.
  return {};
}

TEST(UserMessages, TheSystemsReasonJoinsAsOneSentenceWithItsCode) {
  // Three codes that the system does have words for, unlike the code used in the tables.
  for (const SystemError error : {ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_SHARING_VIOLATION}) {
    SCOPED_TRACE(error);
    const std::wstring words = SystemWords(error);
    // Must stop the test here: back() on an empty string is undefined, and searching for an empty
    // string would succeed anywhere.
    ASSERT_FALSE(words.empty());
    const std::wstring code = std::to_wstring(error);
    const std::wstring reason = L"Причина (код ошибки " + code + L"): " + words;
    // The system's words may or may not bring their own full stop. The message must add one only
    // where it is missing, so either way exactly one stands before the blank line.
    const std::wstring ending = words.back() == L'.' ? L"\n\n" : L".\n\n";

    MessageText gone;
    ASSERT_TRUE(DescribeRewrite({EngineStatus::FileMissing, error, 0, 0, 0}, {0, 0}, kPath, gone));
    MessageText refused;
    ASSERT_TRUE(DescribeScan({EngineStatus::OpenFailed, error, 0}, kPath, refused));
    // Both messages go through the same checks, so the rewrite and scan texts must join the reason
    // in the same way.
    for (const std::wstring& said : {std::wstring(gone.View()), std::wstring(refused.View())}) {
      EXPECT_NE(said.find(reason + ending), std::wstring::npos) << said;
      // The first and last places found are equal only if the words occur once. Absent words would
      // also compare equal, but the check above already fails for those.
      EXPECT_EQ(said.find(words), said.rfind(words)) << "the reason twice: " << said;
      EXPECT_EQ(FirstSentenceFault(said), L"") << said;
    }
  }
}

// One refused open, with the advice expected after the reason. A null NotAgain means that the
// reason has said nothing the advice could repeat.
struct RefusedOpenCase {
  SystemError Error;
  const wchar_t* Hint;      // the words after the reason, written out by hand
  const wchar_t* NotAgain;  // what the reason has said already, in the message's own words
};

// The advice depends on the code. With access denied it mentions only the read-only case, and with
// a sharing violation only the other program, because the system's words cover the rest. A code
// without words gets all three possible causes.
TEST(UserMessages, ARefusedOpenForWritingDoesNotSayAgainWhatTheReasonSays) {
  const RefusedOpenCase cases[] = {
      {ERROR_ACCESS_DENIED, L"Файл не изменён. Возможно, он только для чтения.", L"доступ"},
      {ERROR_SHARING_VIOLATION,
       L"Файл не изменён. Закройте программу, которая с ним работает, и нажмите «Выполнить» снова.",
       L"держит открытым"},
      {kWordlessError,
       L"Файл не изменён. Он может быть только для чтения, доступ к нему может быть запрещён, или его держит "
       L"открытым другая программа.",
       nullptr},
  };
  for (const RefusedOpenCase& c : cases) {
    SCOPED_TRACE(c.Error);
    MessageText text;
    ASSERT_TRUE(DescribeRewrite({EngineStatus::OpenFailed, c.Error, 0, 0, 0}, {0, 0}, kPath, text));
    const std::wstring said(text.View());
    const std::wstring words = SystemWords(c.Error);
    const std::wstring code = std::to_wstring(c.Error);
    // Mirrors the two forms of the reason: without system words the sentence says it is unknown
    // and gives the code, otherwise the code comes first and the words follow, closed by one full
    // stop.
    const std::wstring reason =
        words.empty() ? L"Причина неизвестна (код ошибки " + code + L")."
                      : L"Причина (код ошибки " + code + L"): " + words + (words.back() == L'.' ? L"" : L".");
    EXPECT_EQ(said,
              L"Не удалось открыть файл для записи:\nC:\\fonts\\report.doc\n\n" + reason + L"\n\n" + c.Hint);
    if (c.NotAgain == nullptr || words.empty()) continue;
    // The system's words are taken out before the search, as they may well contain the very phrase
    // that the message's own part must not repeat.
    std::wstring own = said;
    own.erase(own.find(words), words.size());
    EXPECT_EQ(own.find(c.NotAgain), std::wstring::npos) << own;
  }
}

TEST(UserMessages, LongTextIsCutNotOverrun) {
  MessageText text;
  const std::wstring chunk(1000, L'x');
  // Offers 5000 characters to a buffer that keeps 2047 and a terminator. The first two chunks fit
  // whole, the third gives 47 characters, and the last two add nothing.
  for (int i = 0; i < 5; ++i) text.Append(chunk);
  EXPECT_EQ(text.View().size(), 2047u);
  EXPECT_EQ(text.Terminated()[2047], L'\0');
}

TEST(UserMessages, OwnWordsAreWidenedFromWindows1251AndCutToFit) {
  // "Привет" in Windows-1251, byte by byte from the code page's table.
  constexpr std::string_view kHello = "\xCF\xF0\xE8\xE2\xE5\xF2";
  MessageText whole;
  // The last byte is ё, which lies apart from the main run of Russian letters in both Windows-1251
  // and Unicode, so a fixed offset for that run would get it wrong. Space and digit must come
  // through unchanged.
  whole.Append(kHello).Append(" 1 \xB8");
  EXPECT_EQ(std::wstring(whole.View()), L"Привет 1 ё");

  MessageText nearlyFull;
  // 2045 characters leave room for two more, so only the first two of the six letters are kept.
  nearlyFull.Append(std::wstring(2045, L'x')).Append(kHello);
  EXPECT_EQ(std::wstring(nearlyFull.View()), std::wstring(2045, L'x') + L"Пр");
  EXPECT_EQ(nearlyFull.Terminated()[2047], L'\0');
  // Appending to a full buffer must leave its length as it was.
  nearlyFull.Append(kHello);
  EXPECT_EQ(nearlyFull.View().size(), 2047u);
}

}  // namespace
}  // namespace glyphwright::ui
