// Which results the user is told about, and that the words carry the file,
// the system's reason and the counts. Cases that no real file produces on
// demand (a read or write failing part way) are met here.
#include "user_messages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace glyphwright::ui {
namespace {

constexpr const wchar_t* kPath = L"C:\\fonts\\report.doc";

// Result lists the status, the system error, then the rewritten, skipped and total counts: 7, 0, 9
// must read as 7 из 9. In Choice, -1 stands for a box whose text is not a list entry, the left box
// first.
struct RewriteCase {
  const char* Name;
  RewriteResult Result;
  BoxChoice Choice;
  std::vector<std::wstring> Parts;  // empty: nothing is said
};

TEST(UserMessages, RewriteResultsInWords) {
  const RewriteCase cases[] = {
      {"success", {EngineStatus::Ok, 0, 5, 0, 5}, {0, 0}, {}},
      {"empty path", {EngineStatus::PathEmpty, 0, 0, 0, 0}, {0, 0}, {}},
      {"directory", {EngineStatus::PathIsDirectory, 0, 0, 0, 0}, {0, 0}, {}},
      {"skipped rows",
       {EngineStatus::Ok, 0, 3, 2, 5},
       {0, 0},
       {kPath, L"пропущено записей: 2", L"переписано: 3", L"Откройте файл снова"}},
      {"gone",
       {EngineStatus::FileMissing, ERROR_FILE_NOT_FOUND, 0, 0, 0},
       {0, 0},
       {kPath, L"Файл не найден", L"(код ошибки 2)", L"Ничего не записано"}},
      {"open refused",
       {EngineStatus::OpenFailed, ERROR_ACCESS_DENIED, 0, 0, 0},
       {0, 0},
       {kPath, L"для записи", L"(код ошибки 5)", L"Файл не изменён"}},
      {"write failed part way",
       {EngineStatus::WriteFailed, ERROR_DISK_FULL, 7, 0, 9},
       {0, 0},
       {kPath, L"Ошибка записи", L"(код ошибки 112)", L"Переписано записей: 7 из 9"}},
      {"read failed part way",
       {EngineStatus::ReadFailed, ERROR_READ_FAULT, 4, 1, 6},
       {0, 0},
       {kPath, L"Ошибка чтения", L"Переписано записей: 4 из 6", L"Пропущено изменившихся: 1"}},
      {"flush failed",
       {EngineStatus::FlushFailed, ERROR_WRITE_FAULT, 2, 0, 2},
       {0, 0},
       {kPath, L"сохранить изменения", L"Переписано записей: 2"}},
      {"typed into the from box",
       {EngineStatus::NoSelection, 0, 0, 0, 0},
       {-1, 0},
       {L"левом поле", L"Ничего не записано", L"Выберите пункт из списка"}},
      {"typed into both", {EngineStatus::NoSelection, 0, 0, 0, 0}, {-1, -1}, {L"обоих полях"}},
  };
  for (const RewriteCase& c : cases) {
    SCOPED_TRACE(c.Name);
    MessageText text;
    // One table covers both outcomes: empty Parts demands a false return, and the search loop
    // below then has nothing to look for.
    EXPECT_EQ(DescribeRewrite(c.Result, c.Choice, kPath, text), !c.Parts.empty());
    const std::wstring said(text.View());
    for (const std::wstring& part : c.Parts) EXPECT_NE(said.find(part), std::wstring::npos) << part;
  }
}

// The last number is the count of records found. Success, an empty path and a directory stay
// silent even with 12 found, while a failed read must still report the 41 found before it.
TEST(UserMessages, ScanResultsInWords) {
  MessageText quiet;
  EXPECT_FALSE(DescribeScan({EngineStatus::Ok, 0, 12}, kPath, quiet));
  EXPECT_FALSE(DescribeScan({EngineStatus::PathEmpty, 0, 0}, kPath, quiet));
  EXPECT_FALSE(DescribeScan({EngineStatus::PathIsDirectory, 0, 0}, kPath, quiet));

  MessageText refused;
  ASSERT_TRUE(DescribeScan({EngineStatus::OpenFailed, ERROR_SHARING_VIOLATION, 0}, kPath, refused));
  EXPECT_NE(std::wstring(refused.View()).find(kPath), std::wstring::npos);
  // ERROR_SHARING_VIOLATION is 32, and the message must show that number beside the path.
  EXPECT_NE(std::wstring(refused.View()).find(L"(код ошибки 32)"), std::wstring::npos);

  MessageText partly;
  ASSERT_TRUE(DescribeScan({EngineStatus::ReadFailed, ERROR_READ_FAULT, 41}, kPath, partly));
  EXPECT_NE(std::wstring(partly.View()).find(L"найденные до ошибки: 41"), std::wstring::npos);
}

// Five chunks make 5000 characters, but only 2047 may stay. Two whole chunks give 2000, so the
// remaining 47 must come from a chunk that fits only in part: it is cut, not dropped. Index 2047
// then holds the terminator, right behind the last character kept.
TEST(UserMessages, LongTextIsCutNotOverrun) {
  MessageText text;
  const std::wstring chunk(1000, L'x');
  for (int i = 0; i < 5; ++i) text.Append(chunk);
  EXPECT_EQ(text.View().size(), 2047u);
  EXPECT_EQ(text.Terminated()[2047], L'\0');
}

}  // namespace
}  // namespace glyphwright::ui
