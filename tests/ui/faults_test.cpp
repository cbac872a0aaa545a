// Faults between Open and Execute, paths in any script and a file past
// 4 GiB, through the real window and the real open dialog: what the file
// holds afterwards, its length, and what the user is told.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>

#include "font_records.h"
#include "ui_test_support.h"

namespace glyphwright::ui::testing {
namespace {

constexpr std::uint8_t kAnsiByte = 0x00;
constexpr std::uint8_t kSymbolByte = 0x02;
constexpr std::uint8_t kRussianByte = 0xCC;
constexpr std::uint8_t kUnnamedByte = 0x05;
constexpr std::uint8_t kFillerByte = 0x55;
constexpr int kAll = 0;
constexpr int kFromAnsi = 1;
constexpr int kToRussian = 16;
constexpr int kToAnsi = 0;
constexpr std::uint8_t kGreekByte = 0xA1;

using test::RecordBytes;

Bytes Filler(std::size_t count) {
  return Bytes(count, kFillerByte);
}

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes joined;
  for (const Bytes& part : parts) joined.insert(joined.end(), part.begin(), part.end());
  return joined;
}

// Arial (ANSI) at 100, Symbol at 200, Courier with no name for its byte at 300.
Bytes ThreeRecords() {
  return Join({Filler(100), RecordBytes(kAnsiByte, "Arial"), Filler(89), RecordBytes(kSymbolByte, "Symbol"),
               Filler(88), RecordBytes(kUnnamedByte, "Courier"), Filler(20)});
}
constexpr std::size_t kThreeOffsets[] = {100, 200, 300};
const std::wstring kThreeCharsets[] = {L"ANSI_CHARSET", L"SYMBOL_CHARSET", L"???"};

Bytes Prefix(const Bytes& bytes, std::size_t count) {
  return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(count));
}

Bytes WithByte(Bytes bytes, std::size_t offset, std::uint8_t value) {
  bytes[offset] = value;
  return bytes;
}

bool Says(const DialogReport& report, const std::wstring& part) {
  return report.MessageTexts.size() == 1 && report.MessageTexts[0].find(part) != std::wstring::npos;
}

class Faults : public MainFormTest, public ::testing::Test {
 protected:
  void Choose(int fromIndex, int toIndex) {
    Record().FromCharsetBox->Select(fromIndex);
    Record().ToCharsetBox->Select(toIndex);
  }
  std::vector<std::wstring> Charsets() {
    std::vector<std::wstring> shown;
    for (const RowTexts& row : Rows()) shown.push_back(row.Charset);
    return shown;
  }
};

// How the file changes after Open.
enum class Change {
  Rewritten,    // the same file truncated and written again
  Recreated,    // deleted, then a new file made under the same name
  RenamedOver,  // another file moved over it, as editors save
};

bool ApplyChange(const TempFile& file, Change change, const Bytes& content) {
  const std::filesystem::path path = file.Path();
  switch (change) {
    case Change::Rewritten:
      file.Write(content);
      return true;
    case Change::Recreated:
      if (!DeleteFileW(path.c_str())) return false;
      file.Write(content);
      return true;
    case Change::RenamedOver: {
      const std::filesystem::path other = path.parent_path() / L"fonts.new";
      {
        std::ofstream out(other, std::ios::binary);
        out.write(reinterpret_cast<const char*>(content.data()),
                  static_cast<std::streamsize>(content.size()));
      }
      return MoveFileExW(other.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING) != FALSE;
    }
  }
  return false;
}

struct ChangeCase {
  const char* Name;
  Change How;
  Bytes Content;                       // what the file holds at Execute
  std::vector<std::size_t> Rewritten;  // listed offsets still holding a record
};

TEST_F(Faults, FileChangedBetweenOpenAndExecuteGetsNoWrongByteAndTheUserIsTold) {
  const Bytes three = ThreeRecords();
  const ChangeCase cases[] = {
      {"shortened to nothing", Change::Rewritten, {}, {}},
      {"shortened inside the last signature", Change::Rewritten, Prefix(three, 303), {100, 200}},
      {"shortened to end on the last charset byte", Change::Rewritten, Prefix(three, 301), {100, 200}},
      {"replaced by a file with its records elsewhere",
       Change::Recreated,
       Join({Filler(150), RecordBytes(kAnsiByte, "Arial"), Filler(100), RecordBytes(kSymbolByte, "Symbol"),
             Filler(80)}),
       {}},
      {"replaced by the same records one byte later", Change::Recreated, Join({Filler(1), three}), {}},
      {"renamed over by a file whose middle record lost its signature",
       Change::RenamedOver,
       WithByte(three, 203, 0x7F),
       {100, 300}},
      {"renamed over by a file holding other records at the same offsets",
       Change::RenamedOver,
       Join({Filler(100), RecordBytes(kSymbolByte, "Tahoma"), Filler(88), RecordBytes(kAnsiByte, "Wingdings"),
             Filler(85), RecordBytes(kAnsiByte, "Verdana"), Filler(4)}),
       {100, 200, 300}},
  };
  for (const ChangeCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TempFile file(three);
    ASSERT_TRUE(Open(file.Path()).MessageTexts.empty());
    ASSERT_TRUE(ApplyChange(file, c.How, c.Content));
    Choose(kAll, kToRussian);
    const DialogReport report = Execute();

    Bytes expected = c.Content;
    for (std::size_t offset : c.Rewritten) expected[offset] = kRussianByte;
    const Bytes now = file.Read();
    EXPECT_EQ(now.size(), c.Content.size());
    EXPECT_EQ(now, expected);

    const std::size_t skipped = std::size(kThreeOffsets) - c.Rewritten.size();
    if (skipped == 0) {
      EXPECT_TRUE(report.MessageTexts.empty());
    } else {
      EXPECT_TRUE(Says(report, file.Path().wstring()));
      EXPECT_TRUE(Says(report, L"Файл изменился после того, как был открыт"));
      EXPECT_TRUE(Says(report, L"Пропущено записей: " + std::to_wstring(skipped)));
      // One record is spoken of in the singular.
      EXPECT_TRUE(Says(
          report, skipped == 1 ? L"(на её месте в файле больше нет записи шрифта, этот байт не тронут)"
                               : L"(на их месте в файле больше нет записи шрифта, эти байты не тронуты)"));
      EXPECT_TRUE(Says(report, L"Переписано: " + std::to_wstring(c.Rewritten.size())));
      EXPECT_TRUE(Says(report, L"Откройте файл снова"));
    }
    // Skipped rows keep their texts; written ones show the new name.
    std::vector<std::wstring> charsets;
    for (std::size_t row = 0; row < std::size(kThreeOffsets); ++row) {
      const bool written = std::count(c.Rewritten.begin(), c.Rewritten.end(), kThreeOffsets[row]) != 0;
      charsets.push_back(written ? L"RUSSIAN_CHARSET" : kThreeCharsets[row]);
    }
    EXPECT_EQ(Charsets(), charsets);
  }
}

TEST_F(Faults, FileDeletedBeforeExecuteIsNotMadeAgain) {
  TempFile file(ThreeRecords());
  Open(file.Path());
  ASSERT_TRUE(DeleteFileW(file.Path().c_str()));
  Choose(kAll, kToRussian);
  const DialogReport report = Execute();
  EXPECT_FALSE(std::filesystem::exists(file.Path()));
  EXPECT_TRUE(Says(report, L"(код ошибки 2)"));  // ERROR_FILE_NOT_FOUND
  EXPECT_TRUE(Says(report, file.Path().wstring()));
  EXPECT_TRUE(Says(report, L"Ничего не записано"));
  EXPECT_EQ(Charsets(), std::vector<std::wstring>(std::begin(kThreeCharsets), std::end(kThreeCharsets)));
}

TEST_F(Faults, FileReplacedByAFolderIsReportedAndNothingIsWritten) {
  TempFile file(ThreeRecords());
  ASSERT_TRUE(Open(file.Path()).MessageTexts.empty());
  ASSERT_TRUE(DeleteFileW(file.Path().c_str()));
  ASSERT_TRUE(CreateDirectoryW(file.Path().c_str(), nullptr));
  Choose(kAll, kToRussian);
  const DialogReport report = Execute();
  EXPECT_TRUE(Says(report, L"Не удалось открыть файл для записи:\n" + file.Path().wstring() + L"\n\n"));
  EXPECT_TRUE(Says(report, L"папка"));
  EXPECT_TRUE(Says(report, L"Ничего не записано"));
  EXPECT_TRUE(std::filesystem::is_directory(file.Path()));
  EXPECT_TRUE(std::filesystem::is_empty(file.Path()));
  EXPECT_EQ(Charsets(), std::vector<std::wstring>(std::begin(kThreeCharsets), std::end(kThreeCharsets)));
}

constexpr int kFromSymbol = 3;

struct ForeignByteCase {
  const char* Name;
  std::size_t Offset;  // where another program puts a byte of its own after Open
  std::uint8_t Byte;
  int FromIndex, ToIndex;
  std::vector<std::size_t> Rewritten;  // offsets that then get the new byte
  std::uint8_t NewByte;
  std::vector<std::wstring> Charsets;  // as the rows show them afterwards
  std::size_t RowsChanged;             // rows whose charset the user is told changed
};

TEST_F(Faults, CharsetByteChangedByAnotherProgramShowsAsItNowStandsAndTheUserIsTold) {
  const ForeignByteCase cases[] = {
      {"Arial made Greek, ANSI chosen",
       100,
       kGreekByte,
       kFromAnsi,
       kToRussian,
       {},
       kRussianByte,
       {L"GREEK_CHARSET", L"SYMBOL_CHARSET", L"???"},
       1},
      {"Arial given the new charset, ANSI chosen",
       100,
       kRussianByte,
       kFromAnsi,
       kToRussian,
       {},
       kRussianByte,
       {L"RUSSIAN_CHARSET", L"SYMBOL_CHARSET", L"???"},
       1},
      {"Courier given a named charset, Symbol chosen",
       300,
       kAnsiByte,
       kFromSymbol,
       kToAnsi,
       {200},
       kAnsiByte,
       {L"ANSI_CHARSET", L"ANSI_CHARSET", L"ANSI_CHARSET"},
       1},
      {"Symbol made a charset with no name, Symbol chosen",
       200,
       kUnnamedByte,
       kFromSymbol,
       kToAnsi,
       {},
       kAnsiByte,
       {L"ANSI_CHARSET", L"???", L"???"},
       1},
      {"Courier given the charset chosen: rewritten, nothing to tell",
       300,
       kAnsiByte,
       kFromAnsi,
       kToRussian,
       {100, 300},
       kRussianByte,
       {L"RUSSIAN_CHARSET", L"SYMBOL_CHARSET", L"RUSSIAN_CHARSET"},
       0},
  };
  for (const ForeignByteCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TempFile file(ThreeRecords());
    ASSERT_TRUE(Open(file.Path()).MessageTexts.empty());
    const Bytes changed = WithByte(ThreeRecords(), c.Offset, c.Byte);
    file.Write(changed);
    Choose(c.FromIndex, c.ToIndex);
    const DialogReport report = Execute();

    Bytes expected = changed;
    for (std::size_t offset : c.Rewritten) expected[offset] = c.NewByte;
    EXPECT_EQ(file.Read(), expected);
    EXPECT_EQ(Charsets(), c.Charsets);
    if (c.RowsChanged == 0) {
      EXPECT_TRUE(report.MessageTexts.empty());
    } else {
      EXPECT_TRUE(Says(report, L"Файл изменился после того, как был открыт:\n" + file.Path().wstring()));
      EXPECT_TRUE(Says(report, L"сменился набор символов: " + std::to_wstring(c.RowsChanged)));
      EXPECT_TRUE(Says(report, L"Переписано: " + std::to_wstring(c.Rewritten.size())));
    }
  }
}

// Records at 100, 200, ... with the charset bytes given.
Bytes RecordsEveryHundred(std::initializer_list<std::uint8_t> charsets) {
  Bytes bytes = Filler(100);
  for (std::uint8_t charset : charsets) {
    const Bytes record = RecordBytes(charset, "Face");
    bytes.insert(bytes.end(), record.begin(), record.end());
    bytes.resize(bytes.size() + 100 - record.size(), kFillerByte);
  }
  return bytes;
}

struct AlreadySetCase {
  const char* Name;
  Bytes Content;  // whose last record loses its signature after Open, so that the user is told
  int FromIndex, ToIndex;
  std::uint8_t NewByte;
  std::size_t Changed, AlreadySet;  // bytes that change, and written ones that held the new byte already
};

TEST_F(Faults, RecordsThatHoldTheNewByteAlreadyAreNotCountedAsRewritten) {
  const AlreadySetCase cases[] = {
      {"one of six Russian already, ALL to Russian",
       RecordsEveryHundred(
           {kAnsiByte, kSymbolByte, kRussianByte, kUnnamedByte, kGreekByte, kAnsiByte, kAnsiByte}),
       kAll, kToRussian, kRussianByte, 5, 1},
      {"ANSI to ANSI", RecordsEveryHundred({kAnsiByte, kSymbolByte, kAnsiByte, kAnsiByte}), kFromAnsi,
       kToAnsi, kAnsiByte, 0, 2},
      {"none set already", RecordsEveryHundred({kAnsiByte, kSymbolByte, kAnsiByte}), kAll, kToRussian,
       kRussianByte, 2, 0},
  };
  for (const AlreadySetCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TempFile file(c.Content);
    ASSERT_TRUE(Open(file.Path()).MessageTexts.empty());
    const std::size_t records = (c.Content.size() - 100) / 100;
    const std::size_t lastOffset = records * 100;
    const Bytes changed = WithByte(c.Content, lastOffset + 1, 0x7F);
    file.Write(changed);
    Choose(c.FromIndex, c.ToIndex);
    const DialogReport report = Execute();

    Bytes expected = changed;
    for (std::size_t offset = 100; offset < lastOffset; offset += 100) {
      if (c.FromIndex == kAll || expected[offset] == kAnsiByte) expected[offset] = c.NewByte;
    }
    EXPECT_EQ(file.Read(), expected);
    EXPECT_TRUE(Says(report, L"Пропущено записей: 1 "));
    EXPECT_TRUE(Says(report, L"Переписано: " + std::to_wstring(c.Changed) + L"."));
    const std::wstring alreadySet = L"Уже с нужным набором символов: ";
    if (c.AlreadySet == 0) {
      EXPECT_FALSE(Says(report, alreadySet));
    } else {
      EXPECT_TRUE(Says(report, alreadySet + std::to_wstring(c.AlreadySet) + L"."));
    }
  }
}

// Another process that holds the file open for writing: the command
// interpreter appending to it what `find` passes on from a pipe held open
// here, which is nothing.
class HoldingProcess {
 public:
  explicit HoldingProcess(const std::filesystem::path& path) {
    SECURITY_ATTRIBUTES inherited{sizeof(inherited), nullptr, TRUE};
    HANDLE childInput = nullptr;
    if (!CreatePipe(&childInput, &InputWriter, &inherited, 0)) return;
    SetHandleInformation(InputWriter, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = childInput;
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    std::wstring command = L"cmd.exe /c \"find \"never\" >>\"" + path.wstring() + L"\"\"";
    if (CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr,
                       &startup, &Process)) {
      CloseHandle(Process.hThread);
    } else {
      Process.hProcess = nullptr;
    }
    CloseHandle(childInput);
  }
  ~HoldingProcess() { Stop(); }
  // True once the file is held: reading it without sharing writes is refused.
  bool WaitUntilHolding(const std::filesystem::path& path) {
    constexpr int kTries = 250;
    for (int attempt = 0; attempt < kTries && Process.hProcess != nullptr; ++attempt) {
      const HANDLE probe = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL, nullptr);
      if (probe == INVALID_HANDLE_VALUE && GetLastError() == ERROR_SHARING_VIOLATION) return true;
      if (probe != INVALID_HANDLE_VALUE) CloseHandle(probe);
      Sleep(20);
    }
    return false;
  }
  // Ends its input, so the interpreter leaves having written nothing.
  void Stop() {
    if (InputWriter != nullptr) CloseHandle(InputWriter);
    InputWriter = nullptr;
    if (Process.hProcess == nullptr) return;
    constexpr DWORD kExitWait = 10000;
    WaitForSingleObject(Process.hProcess, kExitWait);
    CloseHandle(Process.hProcess);
    Process.hProcess = nullptr;
  }

 private:
  HANDLE InputWriter = nullptr;
  PROCESS_INFORMATION Process{};
};

TEST_F(Faults, FileHeldOpenForWritingByAnotherProcessIsLeftAlone) {
  TempFile file(ThreeRecords());
  Open(file.Path());
  HoldingProcess holder(file.Path());
  ASSERT_TRUE(holder.WaitUntilHolding(file.Path()));
  Choose(kAll, kToRussian);
  const DialogReport report = Execute();
  holder.Stop();
  EXPECT_TRUE(Says(report, L"Не удалось открыть файл для записи"));
  EXPECT_TRUE(Says(report, L"(код ошибки 32)"));  // ERROR_SHARING_VIOLATION
  EXPECT_TRUE(Says(report, file.Path().wstring()));
  EXPECT_EQ(file.Read(), ThreeRecords());
  EXPECT_EQ(Charsets(), std::vector<std::wstring>(std::begin(kThreeCharsets), std::end(kThreeCharsets)));
}

// A folder name no single-byte code page can hold.
constexpr wchar_t kForeignFolderTail[] = L"-шрифты-字体";

TEST_F(Faults, PathInCyrillicAndCjkOpensScansAndRewrites) {
  TempFile file(ThreeRecords(), kForeignFolderTail);
  ASSERT_TRUE(std::filesystem::exists(file.Path()));
  DialogReport report = Open(file.Path());
  EXPECT_TRUE(report.MessageTexts.empty());
  ASSERT_EQ(Rows().size(), 3u);
  EXPECT_EQ(Rows()[0], (RowTexts{L"100", L"Arial", L"ANSI_CHARSET"}));

  Choose(kAll, kToRussian);
  EXPECT_TRUE(Execute().MessageTexts.empty());
  Bytes expected = ThreeRecords();
  for (std::size_t offset : kThreeOffsets) expected[offset] = kRussianByte;
  EXPECT_EQ(file.Read(), expected);

  // The dialog comes back to the same folder, and a failure names the whole path.
  report = Open(file.Path());
  ASSERT_EQ(report.FilePaths.size(), 1u);
  EXPECT_EQ(report.FilePaths[0], file.Path().wstring());
  ASSERT_TRUE(DeleteFileW(file.Path().c_str()));
  report = Execute();
  EXPECT_TRUE(Says(report, L"(код ошибки 2)"));  // ERROR_FILE_NOT_FOUND
  EXPECT_TRUE(Says(report, file.Path().wstring()));
}

// ---- Past 4 GiB

constexpr std::uint64_t kTwoGiB = std::uint64_t{1} << 31;
constexpr std::uint64_t kFourGiB = std::uint64_t{1} << 32;
constexpr std::uint64_t kBigFileSize = kFourGiB + 4096;
// Bytes checked on each side of a record.
constexpr std::uint64_t kAround = 64;

struct PlacedRecord {
  std::uint64_t Offset;
  std::uint8_t Charset;
  const char* Face;
};
// Before and straddling 2 GiB, straddling and past 4 GiB; the Symbol one stays.
constexpr PlacedRecord kBigRecords[] = {
    {100, kAnsiByte, "Arial"},
    {kTwoGiB - 3, kAnsiByte, "Tahoma"},
    {kTwoGiB + 100, kSymbolByte, "Symbol"},
    {kFourGiB - 2, kAnsiByte, "Courier"},
    {kFourGiB + 100, kAnsiByte, "Verdana"},
};

class WinFile {
 public:
  WinFile(const std::filesystem::path& path, DWORD access)
      : Handle(CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  ~WinFile() {
    if (IsOpen()) CloseHandle(Handle);
  }
  bool IsOpen() const { return Handle != INVALID_HANDLE_VALUE; }
  bool Seek(std::uint64_t offset) {
    LARGE_INTEGER to{};
    to.QuadPart = static_cast<LONGLONG>(offset);
    return SetFilePointerEx(Handle, to, nullptr, FILE_BEGIN) != FALSE;
  }
  bool WriteAt(std::uint64_t offset, const Bytes& bytes) {
    DWORD written = 0;
    return Seek(offset) &&
           WriteFile(Handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
           written == bytes.size();
  }
  Bytes ReadAt(std::uint64_t offset, std::size_t count) {
    Bytes bytes(count);
    DWORD read = 0;
    if (!Seek(offset) || !ReadFile(Handle, bytes.data(), static_cast<DWORD>(count), &read, nullptr))
      return {};
    bytes.resize(read);
    return bytes;
  }
  bool Extend(std::uint64_t size) { return Seek(size) && SetEndOfFile(Handle); }
  std::uint64_t Size() {
    LARGE_INTEGER size{};
    GetFileSizeEx(Handle, &size);
    return static_cast<std::uint64_t>(size.QuadPart);
  }

 private:
  HANDLE Handle;
};

const char* CharsetName(std::uint8_t charset) {
  return charset == kAnsiByte ? "ANSI_CHARSET" : "SYMBOL_CHARSET";
}

// The rows a scan of the big file lists, put straight into the list: the
// scan past 4 GiB is the engine's own test, and reading 4 GiB of holes
// through Wine takes long.
void ListBigRecords(ReportListView& list) {
  list.Clear();
  for (const PlacedRecord& record : kBigRecords) {
    const std::size_t row = list.AppendRow(std::to_string(record.Offset));
    list.SetCell(row, kFaceColumn, record.Face);
    list.SetCell(row, kCharsetColumn, CharsetName(record.Charset));
  }
}

TEST_F(Faults, SparseFilePastFourGiBRewritesExactlyTheListedBytes) {
  // Opened while small, so that the dialog remembers it; then grown.
  TempFile file(Join({Filler(100), RecordBytes(kAnsiByte, "Arial")}));
  ASSERT_TRUE(Open(file.Path()).MessageTexts.empty());
  {
    // Holes everywhere but the records: quick to make.
    WinFile out(file.Path(), GENERIC_WRITE);
    ASSERT_TRUE(out.IsOpen());
    ASSERT_TRUE(out.Extend(kBigFileSize));
    for (const PlacedRecord& record : kBigRecords)
      ASSERT_TRUE(out.WriteAt(record.Offset, RecordBytes(record.Charset, record.Face)));
  }
  WinFile in(file.Path(), GENERIC_READ);
  ASSERT_TRUE(in.IsOpen());
  std::vector<Bytes> before;
  for (const PlacedRecord& record : kBigRecords)
    before.push_back(in.ReadAt(record.Offset - kAround, 2 * kAround));
  ListBigRecords(*Record().RecordListView);

  Choose(kFromAnsi, kToRussian);
  EXPECT_TRUE(Execute().MessageTexts.empty());

  EXPECT_EQ(in.Size(), kBigFileSize);
  std::vector<std::wstring> charsets;
  for (std::size_t index = 0; index < std::size(kBigRecords); ++index) {
    const PlacedRecord& record = kBigRecords[index];
    SCOPED_TRACE(record.Face);
    Bytes expected = before[index];
    if (record.Charset == kAnsiByte) expected[kAround] = kRussianByte;
    EXPECT_EQ(in.ReadAt(record.Offset - kAround, 2 * kAround), expected);
    charsets.push_back(record.Charset == kAnsiByte ? L"RUSSIAN_CHARSET" : L"SYMBOL_CHARSET");
  }
  EXPECT_EQ(Charsets(), charsets);
  // Where a 32-bit offset would land instead.
  EXPECT_EQ(in.ReadAt(0, 256),
            Join({Filler(100), RecordBytes(kRussianByte, "Arial"), Bytes(256 - 100 - 11, 0)}));
}

}  // namespace
}  // namespace glyphwright::ui::testing
