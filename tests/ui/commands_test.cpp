// Open and Execute through the real window and the real open dialog: the
// rows they show, the bytes they leave in the file, and what they tell the user.
#include <gtest/gtest.h>
#include <windows.h>
// after windows.h, which it needs
#include <commctrl.h>

#include <string>

#include "font_records.h"
#include "ui_test_support.h"

namespace glyphwright::ui::testing {
namespace {

using test::RecordBytes;

// 0x55 is not a signature byte, so filler adds no records of its own.
Bytes Filler(std::size_t count) {
  return Bytes(count, 0x55);
}

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes joined;
  for (const Bytes& part : parts) joined.insert(joined.end(), part.begin(), part.end());
  return joined;
}

// Arial (ANSI) at 100, Symbol at 200, Courier with no name for its byte at 300.
Bytes ThreeRecords() {
  // A record takes six bytes plus its name. Arial fills 100 to 110 and 89 filler bytes lead to
  // 200; Symbol fills 200 to 211 and 88 more lead to 300. Other tests use these offsets, so a
  // longer name here needs shorter filler after it.
  return Join({Filler(100), RecordBytes(0x00, "Arial"), Filler(89), RecordBytes(0x02, "Symbol"), Filler(88),
               RecordBytes(0x05, "Courier"), Filler(20)});
}

// Asks for exactly one message: none at all, or a second box, fails whatever the texts say.
bool Mentions(const std::vector<std::wstring>& texts, const std::wstring& part) {
  return texts.size() == 1 && texts[0].find(part) != std::wstring::npos;
}

class Commands : public MainFormTest, public ::testing::Test {
 protected:
  // Only sets the two boxes; the file is not touched until Execute.
  void Choose(int fromIndex, int toIndex) {
    Record().FromCharsetBox->Select(fromIndex);
    Record().ToCharsetBox->Select(toIndex);
  }
};

// These are positions in the two lists. The from box starts with ALL, so ANSI is item 1 there but
// item 0 in the to box. They must follow any change in the order of the items.
constexpr int kAll = 0;
constexpr int kFromAnsi = 1;
constexpr int kFromSymbol = 3;
constexpr int kToAnsi = 0;
constexpr int kToRussian = 16;

struct OpenCase {
  const char* Name;
  Bytes Content;
  std::vector<RowTexts> Rows;
};

TEST_F(Commands, OpenListsTheRecordsOfTheChosenFile) {
  // In the case of the name cut by the end, the length byte says 10 but three bytes follow, so the
  // row shows Abc and the user gets no message about it.
  const OpenCase cases[] = {
      {"empty file", {}, {}},
      {"shorter than five bytes", {0xCC, 0x03, 0x02, 0x01}, {}},
      {"the five bytes of a bare record", {0xCC, 0x03, 0x02, 0x01, 0x22}, {{L"0", L"", L"RUSSIAN_CHARSET"}}},
      {"signature at offset 0", {0x03, 0x02, 0x01, 0x22, 0x00}, {}},
      {"Arial at 100",
       Join({Filler(100), RecordBytes(0x00, "Arial")}),
       {{L"100", L"Arial", L"ANSI_CHARSET"}}},
      {"length 0", RecordBytes(0xCC, ""), {{L"0", L"", L"RUSSIAN_CHARSET"}}},
      {"name cut by the end",
       {0x00, 0x03, 0x02, 0x01, 0x22, 10, 'A', 'b', 'c'},
       {{L"0", L"Abc", L"ANSI_CHARSET"}}},
      {"byte with no name", RecordBytes(0x05, "X"), {{L"0", L"X", L"???"}}},
      {"last signature byte differs", {0x00, 0x03, 0x02, 0x01, 0x21, 0x00}, {}},
      {"several in ascending order",
       ThreeRecords(),
       {{L"100", L"Arial", L"ANSI_CHARSET"},
        {L"200", L"Symbol", L"SYMBOL_CHARSET"},
        {L"300", L"Courier", L"???"}}},
  };
  for (const OpenCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TempFile file(c.Content);
    const DialogReport report = Open(file.Path());
    EXPECT_TRUE(report.MessageTexts.empty());
    // Nothing left over means the dialog really took the path, so the rows below come from this
    // file and not from an earlier case.
    EXPECT_EQ(report.UnusedAnswers, 0u);
    EXPECT_EQ(Rows(), c.Rows);
    // Opening only reads: the file must hold the same bytes afterwards.
    EXPECT_EQ(file.Read(), c.Content);
  }
}

TEST_F(Commands, FaceNamesShowAsTheAnsiCodePageShowsThem) {
  const std::string face = "\xC0\xF0\xE8\xE0\xEB Cyr";
  TempFile file(RecordBytes(0xCC, face));
  Open(file.Path());
  ASSERT_EQ(Rows().size(), 1u);
  EXPECT_EQ(Rows()[0].Font, AnsiText(face));
}

TEST_F(Commands, DialogRemembersTheChosenPathAndACancelForgetsIt) {
  TempFile first(ThreeRecords());
  TempFile second(RecordBytes(0xCC, "Tahoma"));
  Open(first.Path());
  // The report describes the dialog as it stood before the answer, so opening the second file
  // shows what was remembered of the first.
  DialogReport report = Open(second.Path());
  ASSERT_EQ(report.FileNameFields.size(), 1u);
  // The dialog opens in the file's folder with its name in the field.
  EXPECT_EQ(report.FileNameFields[0], first.Path().filename().wstring());
  EXPECT_EQ(report.FilePaths[0], first.Path().wstring());
  EXPECT_FALSE(report.ReadOnlyBoxVisible);
  EXPECT_EQ(Rows(), (std::vector<RowTexts>{{L"0", L"Tahoma", L"RUSSIAN_CHARSET"}}));

  // Cancel is not without effect: it empties the list and clears the stored path. The second
  // cancel below is there to look at the name field the dialog then starts with.
  report = Click(*Record().OpenButton, {{DialogAnswer::Cancel, L""}});
  EXPECT_TRUE(Rows().empty());
  EXPECT_TRUE(report.MessageTexts.empty());
  EXPECT_STREQ(Record().OpenDialog->Path(), L"");
  report = Click(*Record().OpenButton, {{DialogAnswer::Cancel, L""}});
  ASSERT_EQ(report.FileNameFields.size(), 1u);
  EXPECT_EQ(report.FileNameFields[0], L"");
}

TEST_F(Commands, DialogDoesNotCloseOnAFileThatDoesNotExist) {
  TempFile file(ThreeRecords());
  const std::wstring missing = (file.Path().parent_path() / "missing.bin").wstring();
  // The first answer leaves the dialog open, so the second goes to the same dialog, and one click
  // uses up both.
  const DialogReport report = Click(*Record().OpenButton, {{DialogAnswer::ChooseRefused, missing},
                                                           {DialogAnswer::Choose, file.Path().wstring()}});
  EXPECT_EQ(report.FileNameFields.size(), 2u);
  EXPECT_EQ(report.MessageTexts.size(), 1u);  // the dialog's own complaint
  EXPECT_EQ(report.UnusedAnswers, 0u);
  EXPECT_EQ(Rows().size(), 3u);
}

TEST_F(Commands, ExecuteWithoutAChosenFileDoesNothing) {
  TempFile file(ThreeRecords());
  // No file has been opened yet. The steps below reach the same state another way: a file is
  // opened, then a cancel forgets it, and Execute must not fall back on the earlier path.
  EXPECT_TRUE(Execute().MessageTexts.empty());
  Open(file.Path());
  Click(*Record().OpenButton, {{DialogAnswer::Cancel, L""}});
  Choose(kAll, kToRussian);
  EXPECT_TRUE(Execute().MessageTexts.empty());
  EXPECT_EQ(file.Read(), ThreeRecords());
}

struct ExecuteCase {
  const char* Name;
  Bytes Content;
  int FromIndex, ToIndex;
  // The expected file is the content with just these bytes replaced; Charsets lists the column for
  // every row, changed or not.
  std::vector<std::size_t> Changed;  // offsets whose byte becomes the new one
  std::vector<std::wstring> Charsets;
};

TEST_F(Commands, ExecuteRewritesOnlyTheChosenRecordsOneByteEach) {
  // Courier's byte, 0x05, has no name, and its row changes only in the ALL case. With ANSI in both
  // boxes, offset 100 counts as changed, but 0x00 replaces 0x00 and the file stays the same.
  const ExecuteCase cases[] = {
      {"ALL to RUSSIAN",
       ThreeRecords(),
       kAll,
       kToRussian,
       {100, 200, 300},
       {L"RUSSIAN_CHARSET", L"RUSSIAN_CHARSET", L"RUSSIAN_CHARSET"}},
      {"ANSI to RUSSIAN",
       ThreeRecords(),
       kFromAnsi,
       kToRussian,
       {100},
       {L"RUSSIAN_CHARSET", L"SYMBOL_CHARSET", L"???"}},
      {"SYMBOL to ANSI",
       ThreeRecords(),
       kFromSymbol,
       kToAnsi,
       {200},
       {L"ANSI_CHARSET", L"ANSI_CHARSET", L"???"}},
      {"same charset in both",
       ThreeRecords(),
       kFromAnsi,
       kToAnsi,
       {100},
       {L"ANSI_CHARSET", L"SYMBOL_CHARSET", L"???"}},
      {"record at offset 0", RecordBytes(0x00, "Arial"), kAll, kToRussian, {0}, {L"RUSSIAN_CHARSET"}},
      {"no records", Filler(50), kAll, kToRussian, {}, {}},
  };
  for (const ExecuteCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TempFile file(c.Content);
    Open(file.Path());
    Choose(c.FromIndex, c.ToIndex);
    const DialogReport report = Execute();
    EXPECT_TRUE(report.MessageTexts.empty());
    Bytes expected = c.Content;
    // Knows only the two targets used above; a case with another target needs its byte added here.
    const std::uint8_t newByte = c.ToIndex == kToRussian ? 0xCC : 0x00;
    for (std::size_t offset : c.Changed) expected[offset] = newByte;
    // Compares the whole file, so a write to a neighbouring byte or a change in size fails too.
    EXPECT_EQ(file.Read(), expected);
    std::vector<std::wstring> shown;
    for (const RowTexts& row : Rows()) shown.push_back(row.Charset);
    EXPECT_EQ(shown, c.Charsets);
    // Again with the same choice: nothing more changes.
    Execute();
    // After ANSI to RUSSIAN the second run finds no ANSI byte left; after ALL to RUSSIAN each byte
    // already is 0xCC.
    EXPECT_EQ(file.Read(), expected);
  }
}

TEST_F(Commands, ExecuteTestsTheByteNowInTheFileAndKeepsOtherRowsTexts) {
  TempFile file(ThreeRecords());
  Open(file.Path());
  Bytes changed = ThreeRecords();
  changed[200] = 0x00;  // another program made Symbol an ANSI record
  file.Write(changed);
  // The row at 200 still says SYMBOL_CHARSET while its byte is now ANSI. It must be rewritten all
  // the same, since the byte in the file decides and not the text in the list.
  Choose(kFromAnsi, kToRussian);
  EXPECT_TRUE(Execute().MessageTexts.empty());
  Bytes expected = changed;
  expected[100] = 0xCC;
  expected[200] = 0xCC;
  EXPECT_EQ(file.Read(), expected);
  // Only the charset column follows the write; the offsets and names stay as the scan left them.
  EXPECT_EQ(Rows(), (std::vector<RowTexts>{{L"100", L"Arial", L"RUSSIAN_CHARSET"},
                                           {L"200", L"Symbol", L"RUSSIAN_CHARSET"},
                                           {L"300", L"Courier", L"???"}}));
}

TEST_F(Commands, RowsOfAFileChangedSinceTheScanAreSkippedAndTheUserIsTold) {
  TempFile file(ThreeRecords());
  Open(file.Path());
  Bytes shortened = ThreeRecords();
  shortened.resize(250);  // Courier's record is gone
  shortened[201] = 0x7F;  // and Symbol's signature too
  file.Write(shortened);
  Choose(kAll, kToRussian);
  const DialogReport report = Execute();
  Bytes expected = shortened;
  expected[100] = 0xCC;
  EXPECT_EQ(file.Read(), expected);
  EXPECT_TRUE(Mentions(report.MessageTexts, L"Пропущено записей: 2"));
  EXPECT_TRUE(Mentions(report.MessageTexts, file.Path().wstring()));
  EXPECT_TRUE(Mentions(report.MessageTexts, L"Откройте файл снова"));
  EXPECT_EQ(Rows()[1].Charset, L"SYMBOL_CHARSET");
}

TEST_F(Commands, TypedTextInABoxWritesNothingAndAsksForAnItem) {
  TempFile file(ThreeRecords());
  Open(file.Path());
  COMBOBOXINFO info{};
  // GetComboBoxInfo fails unless the size is filled in first.
  info.cbSize = sizeof(info);
  ASSERT_TRUE(GetComboBoxInfo(Record().ToCharsetBox->Handle(), &info));
  // hwndItem is the box's edit field; the characters go to it one at a time, as typing would send
  // them.
  for (wchar_t c : std::wstring(L"KOI8")) SendMessageW(info.hwndItem, WM_CHAR, c, 0);
  PumpMessages();
  // Checks the state the test depends on: with an item still selected, Execute would have a target
  // charset and no reason to complain.
  ASSERT_EQ(Record().ToCharsetBox->SelectedIndex(), -1);
  const DialogReport report = Execute();
  EXPECT_TRUE(Mentions(report.MessageTexts, L"Выберите пункт из списка"));
  // The message must name the box at fault, the right one, which holds the target charset.
  EXPECT_TRUE(Mentions(report.MessageTexts, L"правом поле"));
  EXPECT_EQ(file.Read(), ThreeRecords());
  EXPECT_EQ(Rows()[0].Charset, L"ANSI_CHARSET");
}

TEST_F(Commands, FileGoneBeforeExecuteIsReported) {
  auto file = std::make_unique<TempFile>(ThreeRecords());
  Open(file->Path());
  const std::wstring path = file->Path().wstring();
  file.reset();
  const DialogReport report = Execute();
  // The file's folder went with it: the system may say either that the file or that the path is not found.
  EXPECT_TRUE(Mentions(report.MessageTexts, L"Ничего не записано. Если файл переименован или перемещён"));
  EXPECT_TRUE(Mentions(report.MessageTexts, path));
}

// Holds the file open for writing, as another program would.
class HeldOpen {
 public:
  // The holder shares both reading and writing, so its share mode does not stop another open. The
  // clash comes from its write access: an open that does not itself share writing is refused. It
  // does not share deletion, so it must be closed before the file can be removed.
  explicit HeldOpen(const std::filesystem::path& path)
      : Handle(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  ~HeldOpen() { CloseHandle(Handle); }
  // CreateFileW reports failure with INVALID_HANDLE_VALUE, not with null.
  bool IsOpen() const { return Handle != INVALID_HANDLE_VALUE; }

 private:
  HANDLE Handle;
};

TEST_F(Commands, FileHeldOpenByAnotherProgramIsReportedAndLeftAlone) {
  TempFile file(ThreeRecords());
  Open(file.Path());
  {
    // The inner block closes the holder before the file is read back at the end.
    HeldOpen holder(file.Path());
    ASSERT_TRUE(holder.IsOpen());
    Choose(kAll, kToRussian);
    DialogReport report = Execute();
    EXPECT_TRUE(Mentions(report.MessageTexts, L"Не удалось открыть файл для записи"));
    EXPECT_TRUE(Mentions(report.MessageTexts, L"(код ошибки 32)"));  // ERROR_SHARING_VIOLATION
    EXPECT_TRUE(Mentions(report.MessageTexts, file.Path().wstring()));
    EXPECT_EQ(Rows()[0].Charset, L"ANSI_CHARSET");

    // Opening for the scan is refused as well, and the failed open empties the list instead of
    // leaving the earlier rows.
    report = Open(file.Path());
    EXPECT_TRUE(Mentions(report.MessageTexts, L"Не удалось открыть файл"));
    EXPECT_TRUE(Rows().empty());
  }
  EXPECT_EQ(file.Read(), ThreeRecords());
}

// Run as an unprivileged user by scripts/test-window-readonly.sh: Wine lets
// root write read-only files, so there the case cannot arise and is skipped.
TEST_F(Commands, ReadOnlyFileIsReportedAndLeftAlone) {
  TempFile file(ThreeRecords());
  ASSERT_TRUE(SetFileAttributesW(file.Path().c_str(), FILE_ATTRIBUTE_READONLY));
  // Tries what Execute needs, write access. If this succeeds, the attribute does not bind this
  // user and the error tested here cannot come up.
  const HANDLE probe = CreateFileW(file.Path().c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (probe != INVALID_HANDLE_VALUE) {
    CloseHandle(probe);
    // Put back before the skip, as Windows refuses to delete a file that is marked read-only.
    SetFileAttributesW(file.Path().c_str(), FILE_ATTRIBUTE_NORMAL);
    GTEST_SKIP() << "this user may write read-only files";
  }
  Open(file.Path());
  // The scan needs only read access, so a read-only file still lists its records; the error comes
  // at Execute.
  ASSERT_EQ(Rows().size(), 3u);
  Choose(kAll, kToRussian);
  const DialogReport report = Execute();
  EXPECT_TRUE(Mentions(report.MessageTexts, L"Не удалось открыть файл для записи"));
  EXPECT_TRUE(Mentions(report.MessageTexts, L"(код ошибки 5)"));  // ERROR_ACCESS_DENIED
  // Cleared before the final checks, so that the file can be deleted even if one of them fails.
  SetFileAttributesW(file.Path().c_str(), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(file.Read(), ThreeRecords());
  EXPECT_EQ(Rows()[0].Charset, L"ANSI_CHARSET");
}

}  // namespace
}  // namespace glyphwright::ui::testing
