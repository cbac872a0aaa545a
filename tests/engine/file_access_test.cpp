// The engine against the real file system: paths that name no file, a
// read-only file, names outside any code page, and on Windows the sharing mode.
#include <gtest/gtest.h>

#include <cerrno>

#include "engine_test_support.h"
#include "rewrite.h"
#include "scan.h"

#ifndef _WIN32
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace glyphwright::test {
namespace {

// Runs scans and rewrites on files in a temporary folder and compares the status, the system's
// error, the rows and the bytes left on disk. A refused call must leave both file and rows as they
// were, so most tests start from the sample and compare with it again at the end. ReadOnlyFile and
// OwnedHandle hold a file in a given state for a scope and release it in their destructors.
constexpr int kFromAll = 0;
// An index into the to box, not a charset byte: 16 picks RUSSIAN_CHARSET, whose byte is 0xCC.
constexpr int kToRussian = 16;
// A lone terminator built from PathChar, so it is an empty path whether the platform's path
// characters are wide or narrow.
constexpr PathChar kEmptyPath[] = {0};

#ifdef _WIN32
constexpr SystemError kFileNotFound = ERROR_FILE_NOT_FOUND;
#else
constexpr SystemError kFileNotFound = ENOENT;
#endif

TEST(FileAccessTest, PathThatNamesNoFile) {
  TempDir dir;
  const std::filesystem::path missing = dir.Path / "missing.bin";
  struct Case {
    const char* Name;
    const PathChar* Path;
    EngineStatus Status;
    SystemError Error;
  };
  // The first three are told apart by status alone and carry error 0; only the missing file brings
  // a code from the system.
  const Case cases[] = {
      {"no path", nullptr, EngineStatus::PathEmpty, 0},
      {"empty path", kEmptyPath, EngineStatus::PathEmpty, 0},
      {"directory", dir.Path.c_str(), EngineStatus::PathIsDirectory, 0},
      {"missing file", missing.c_str(), EngineStatus::FileMissing, kFileNotFound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // Filled before the scan on purpose: a scan that cannot open its file must keep the old rows,
    // and the rewrite then gets the same ones.
    MemoryRows rows(SampleRows());
    const ScanResult scanned = ScanFile(c.Path, rows);
    EXPECT_EQ(scanned.Status, c.Status);
    EXPECT_EQ(scanned.Error, c.Error);
    const RewriteResult rewritten = RewriteCharsets(c.Path, rows, kFromAll, kToRussian);
    EXPECT_EQ(rewritten.Status, c.Status);
    EXPECT_EQ(rewritten.Error, c.Error);
    EXPECT_EQ(rewritten.Rewritten, 0u);
    EXPECT_EQ(rows.Texts(), SampleRows());
  }
  // Opening for a rewrite must not create the file.
  EXPECT_FALSE(std::filesystem::exists(missing));
}

// Makes a file that this process cannot open for writing, even as root where
// it can (the immutable flag), and undoes it afterwards.
class ReadOnlyFile {
 public:
  explicit ReadOnlyFile(const std::filesystem::path& path) : Path(path) {
#ifdef _WIN32
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY);
#else
    ::chmod(path.c_str(), 0444);
    // Root passes over the mode bits, so if the file still opens for writing the immutable flag is
    // tried as well.
    if (!OpenForWritingFails()) SetImmutable(true);
#endif
  }
  ~ReadOnlyFile() {
#ifdef _WIN32
    // Windows refuses to delete a read-only file, so the attribute has to go before the folder is
    // removed.
    SetFileAttributesW(Path.c_str(), FILE_ATTRIBUTE_NORMAL);
#else
    // The flag goes first, since an immutable file rejects a change of mode and cannot be deleted
    // either.
    if (Immutable) SetImmutable(false);
    ::chmod(Path.c_str(), 0644);
#endif
  }
  // A copy's destructor would make the file writable while the original is still in use.
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

  // The reason the system gives, or nothing when it lets us write after all.
  std::optional<SystemError> OpenForWritingFails() {
#ifdef _WIN32
    // Asks for the access a rewrite needs, and OPEN_EXISTING leaves the contents alone.
    HANDLE handle = CreateFileW(Path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return GetLastError();
    CloseHandle(handle);
#else
    const int descriptor = ::open(Path.c_str(), O_RDWR | O_CLOEXEC);
    if (descriptor < 0) return static_cast<SystemError>(errno);
    ::close(descriptor);
#endif
    return std::nullopt;
  }

 private:
#ifndef _WIN32
  void SetImmutable(bool on) {
    // Opened for reading only, which is enough to change the flags and still works once the file
    // is immutable.
    const int descriptor = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) return;
    int flags = 0;
    if (::ioctl(descriptor, FS_IOC_GETFLAGS, &flags) == 0) {
      // The flags are read first and only one bit is changed, so the file's other attributes stay.
      flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
      // Follows the real state: where the file system or the user's rights do not allow the flag,
      // this stays false and the destructor has nothing to clear.
      if (::ioctl(descriptor, FS_IOC_SETFLAGS, &flags) == 0) Immutable = on;
    }
    ::close(descriptor);
  }
  bool Immutable = false;
#endif
  std::filesystem::path Path;
};

TEST(FileAccessTest, ReadOnlyFileIsLeftUntouched) {
  TempDir dir;
  const std::filesystem::path path = dir.Path / "readonly.bin";
  WriteFileBytes(path, SampleFile());
  // Declared after the folder, so it is destroyed first and the file can be deleted again when the
  // folder goes.
  ReadOnlyFile readOnly(path);
  // Kept for comparison because the code varies: on Linux mode bits give EACCES, the immutable
  // flag EPERM.
  const std::optional<SystemError> reason = readOnly.OpenForWritingFails();
  if (!reason) GTEST_SKIP() << "this user may write a read-only file here";

  MemoryRows rows(SampleRows());
  const RewriteResult result = RewriteCharsets(path.c_str(), rows, kFromAll, kToRussian);
  EXPECT_EQ(result.Status, EngineStatus::OpenFailed);
  EXPECT_EQ(result.Error, *reason);
  EXPECT_EQ(result.Rewritten, 0u);
  EXPECT_EQ(rows.Texts(), SampleRows());
  EXPECT_EQ(ReadFileBytes(path), SampleFile());

  // Reading needs no write access: the scan still works.
  MemoryRows scanned;
  EXPECT_EQ(ScanFile(path.c_str(), scanned).Status, EngineStatus::Ok);
  EXPECT_EQ(scanned.Texts(), SampleRows());
}

TEST(FileAccessTest, NameOutsideAnyCodePage) {
  TempDir dir;
  const std::filesystem::path folder = dir.Path / u8"Шрифты 字体";
  std::filesystem::create_directories(folder);
  const std::filesystem::path path = folder / u8"файл 文件.bin";
  WriteFileBytes(path, SampleFile());

  MemoryRows rows;
  const ScanResult scanned = ScanFile(path.c_str(), rows);
  EXPECT_EQ(scanned.Status, EngineStatus::Ok);
  EXPECT_EQ(rows.Texts(), SampleRows());
  const RewriteResult rewritten = RewriteCharsets(path.c_str(), rows, kFromAll, kToRussian);
  EXPECT_EQ(rewritten.Status, EngineStatus::Ok);
  // All six records count, including the two that were 0xCC already and the unnamed 0x05.
  EXPECT_EQ(rewritten.Rewritten, std::size(kSampleRecords));
  Bytes expected = SampleFile();
  // A record starts with its charset byte, so its offset is the one byte that changes.
  for (const SampleRecord& record : kSampleRecords) expected[record.Offset] = 0xCC;
  EXPECT_EQ(ReadFileBytes(path), expected);
}

#ifdef _WIN32

// Closes the handle at the end of the scope. Validity is tested against INVALID_HANDLE_VALUE
// because that, not null, is what CreateFileW returns on failure.
class OwnedHandle {
 public:
  explicit OwnedHandle(HANDLE handle) : Handle(handle) {}
  ~OwnedHandle() {
    if (IsValid()) CloseHandle(Handle);
  }
  // Two owners would close the same handle twice.
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  bool IsValid() const { return Handle != INVALID_HANDLE_VALUE; }

 private:
  HANDLE Handle;
};

struct SecondOpens {
  // Tells an attempt apart from the defaults, since a WriteError of 0 also means success.
  bool Tried = false;
  DWORD WriteError = 0;  // 0: the open for writing succeeded
  bool ReadOpened = false;
};

// What another program gets when it opens the file while we hold it.
SecondOpens TrySecondOpens(const std::filesystem::path& path) {
  SecondOpens opens;
  opens.Tried = true;
  // These opens tolerate other readers and writers, so a sharing violation comes from the mode the
  // engine chose. The reader needs this too: without FILE_SHARE_WRITE it would be refused while
  // the rewrite holds write access.
  constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE;
  OwnedHandle writer(CreateFileW(path.c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
  // Read at once, before the next CreateFileW can replace the error.
  opens.WriteError = writer.IsValid() ? 0 : GetLastError();
  OwnedHandle reader(CreateFileW(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
  opens.ReadOpened = reader.IsValid();
  return opens;
}

TEST(FileAccessTest, OthersMayReadButNotWriteWhileTheEngineHoldsTheFile) {
  TempDir dir;
  const std::filesystem::path path = dir.Path / "held.bin";
  WriteFileBytes(path, SampleFile());

  SecondOpens duringScan;
  MemoryRows scanned;
  // Runs in the middle of the scan, while the engine still has the file open. Only the first
  // record triggers the attempt.
  scanned.OnRecordAdded = [&] {
    if (!duringScan.Tried) duringScan = TrySecondOpens(path);
  };
  EXPECT_EQ(ScanFile(path.c_str(), scanned).Status, EngineStatus::Ok);
  ASSERT_TRUE(duringScan.Tried);
  EXPECT_EQ(duringScan.WriteError, static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  EXPECT_TRUE(duringScan.ReadOpened);

  SecondOpens duringRewrite;
  // The same rows serve the rewrite, and this hook fires as it shows a new charset, so the file is
  // again open at that moment.
  scanned.OnCharsetShown = [&](std::size_t) {
    if (!duringRewrite.Tried) duringRewrite = TrySecondOpens(path);
  };
  EXPECT_EQ(RewriteCharsets(path.c_str(), scanned, kFromAll, kToRussian).Status, EngineStatus::Ok);
  ASSERT_TRUE(duringRewrite.Tried);
  EXPECT_EQ(duringRewrite.WriteError, static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  EXPECT_TRUE(duringRewrite.ReadOpened);
}

TEST(FileAccessTest, FileHeldOpenForWritingByAnotherProgram) {
  TempDir dir;
  const std::filesystem::path path = dir.Path / "busy.bin";
  WriteFileBytes(path, SampleFile());
  {
    // This handle shares reading and writing, so it is not what shuts the engine out. The engine's
    // own mode admits no writer, and one that is already there makes its open fail, even for a
    // scan.
    OwnedHandle other(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(other.IsValid());
    MemoryRows rows(SampleRows());
    const RewriteResult rewritten = RewriteCharsets(path.c_str(), rows, kFromAll, kToRussian);
    EXPECT_EQ(rewritten.Status, EngineStatus::OpenFailed);
    EXPECT_EQ(rewritten.Error, static_cast<SystemError>(ERROR_SHARING_VIOLATION));
    EXPECT_EQ(rows.Texts(), SampleRows());
    MemoryRows scanned;
    const ScanResult scan = ScanFile(path.c_str(), scanned);
    EXPECT_EQ(scan.Status, EngineStatus::OpenFailed);
    EXPECT_EQ(scan.Error, static_cast<SystemError>(ERROR_SHARING_VIOLATION));
    EXPECT_TRUE(scanned.Texts().empty());
  }
  EXPECT_EQ(ReadFileBytes(path), SampleFile());
}

#endif  // _WIN32

}  // namespace
}  // namespace glyphwright::test
