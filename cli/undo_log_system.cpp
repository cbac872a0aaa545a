// The undo log's system part: POSIX descriptors, or Win32 handles with paths
// as UTF-8 text.
#include "undo_log_system.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

#include <vector>

#include "platform.h"

namespace glyphwright::cli {
namespace {

#ifdef _WIN32
constexpr std::string_view kLongPrefix = "\\\\?\\";
// Begins with kLongPrefix too, so RootLength has to test for this one first.
constexpr std::string_view kLongSharePrefix = "\\\\?\\UNC\\";

HANDLE HandleOf(const PlatformFile& file) {
  return reinterpret_cast<HANDLE>(file.NativeHandle());
}

// The separator is required: "C:\x" passes, while "C:x", which is relative to the drive's own
// folder, does not.
bool IsDriveRoot(std::string_view path) {
  return path.size() >= 3 && path[1] == ':' && (path[2] == '\\' || path[2] == '/');
}

// Past the n-th separator from `from`, or npos.
std::size_t PastSeparators(std::string_view path, std::size_t from, int count) {
  std::size_t at = from;
  for (int i = 0; i < count; ++i) {
    while (at < path.size() && !IsSeparator(path[at])) ++at;
    // A separator that ends the path still counts, and the result is then path.size(); npos means
    // that fewer than `count` were found.
    if (at == path.size()) return std::string_view::npos;
    ++at;
  }
  return at;
}
#else
constexpr std::size_t kFirstFolderCapacity = 256;
constexpr mode_t kNewFileMode = 0666;  // less the umask, as any tool's output

int Descriptor(const PlatformFile& file) {
  return static_cast<int>(file.NativeHandle());
}
#endif

}  // namespace

// The existence test and the creation are one step of the system (CREATE_NEW, O_EXCL), so two
// processes cannot both create the same path. `file` takes over the handle only on success and is
// left untouched on an error.
SystemError CreateNewFile(const PathChar* path, PlatformFile& file) {
#ifdef _WIN32
  HANDLE handle =
      CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return LastSystemError();
  file.Adopt(reinterpret_cast<std::intptr_t>(handle));
#else
  const int descriptor = RetryInterrupted(
      [&] { return ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, kNewFileMode); });
  if (descriptor < 0) return LastSystemError();
  file.Adopt(descriptor);
#endif
  return 0;
}

SystemError FlushData(PlatformFile& file) {
#ifdef _WIN32
  return FlushFileBuffers(HandleOf(file)) ? 0 : LastSystemError();
#else
  // fdatasync may leave out timestamps, but writes the file size when it is needed to read the
  // data back, so appended bytes are covered.
  return RetryInterrupted([&] { return ::fdatasync(Descriptor(file)); }) == 0 ? 0 : LastSystemError();
#endif
}

// On success the position stands at `length` on both platforms, so the next write continues right
// at the cut.
SystemError CutFile(PlatformFile& file, std::uint64_t length) {
#ifdef _WIN32
  // SetEndOfFile cuts at the current position, so the move has to come first.
  if (const SystemError error = file.SetPosition(length)) return error;
  return SetEndOfFile(HandleOf(file)) ? 0 : LastSystemError();
#else
  if (::ftruncate(Descriptor(file), static_cast<off_t>(length)) != 0) return LastSystemError();
  // ftruncate leaves the position where it was; a write from beyond the new end would leave a gap
  // of zeros.
  return file.SetPosition(length);
#endif
}

SystemError CurrentFolderText(std::string& folder) {
#ifdef _WIN32
  // With no buffer the call returns the size needed, terminating null included; the second call's
  // length leaves the null out, so a complete result is always below `capacity`.
  const DWORD capacity = GetCurrentDirectoryW(0, nullptr);
  if (capacity == 0) return LastSystemError();
  std::vector<wchar_t> wide(capacity);
  const DWORD length = GetCurrentDirectoryW(capacity, wide.data());
  if (length == 0 || length >= capacity) return LastSystemError();
  folder = Utf8FromWide({wide.data(), length});
  if (folder.empty()) return LastSystemError();
#else
  std::vector<char> buffer(kFirstFolderCapacity);
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    // ERANGE alone means the buffer is too small: a path of 300 bytes fails at 256 and fits at
    // 512. Other errors would not go away with a larger buffer.
    if (errno != ERANGE) return LastSystemError();
    buffer.resize(buffer.size() * 2);
  }
  folder = buffer.data();
#endif
  return 0;
}

bool IsSeparator(char c) {
#ifdef _WIN32
  return c == '\\' || c == '/';
#else
  // A backslash is an ordinary file name character here.
  return c == '/';
#endif
}

// On Windows "\\server\share", "\x", "/x" and "C:..." (a drive's own folder) all stand alone.
bool IsAbsolutePathText(std::string_view path) {
  if (path.empty()) return false;
  if (IsSeparator(path.front())) return true;
#ifdef _WIN32
  // "C:x" counts as absolute here, although RootLength gives 0 for it.
  return path.size() >= 2 && path[1] == ':';
#else
  return false;
#endif
}

// Counts the leading characters that form the root, its closing separator included: 3 for "C:\x",
// 15 for "\\server\share\x", 7 for "\\?\C:\x". 0 means no root was recognised, which on Windows
// includes "\x".
std::size_t RootLength(std::string_view path) {
#ifdef _WIN32
  if (path.starts_with(kLongSharePrefix)) {
    const std::size_t end = PastSeparators(path, kLongSharePrefix.size(), 2);
    return end == std::string_view::npos ? 0 : end;
  }
  // Returns in either case, since the test for two leading separators below would otherwise take
  // the "?" for a server name.
  if (path.starts_with(kLongPrefix)) {
    const std::string_view rest = path.substr(kLongPrefix.size());
    return IsDriveRoot(rest) ? kLongPrefix.size() + 3 : 0;
  }
  if (IsDriveRoot(path)) return 3;
  if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
    const std::size_t end = PastSeparators(path, 2, 2);
    // A bare "\\server\share" is all root, whereas the long form above gives 0 without its closing
    // separator.
    return end == std::string_view::npos ? path.size() : end;
  }
  return 0;
#else
  return IsAbsolutePathText(path) ? 1 : 0;
#endif
}

// A fixed, nonzero code that does not consult the system's last error, so a caller cannot mistake
// it for success.
SystemError ShortWriteError() {
#ifdef _WIN32
  return ERROR_WRITE_FAULT;
#else
  return EIO;
#endif
}

}  // namespace glyphwright::cli
