// The file system's calls on POSIX.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "file_system.h"
#include "platform.h"

namespace glyphwright::cli {
namespace {

constexpr std::size_t kFirstFolderCapacity = 256;
constexpr mode_t kNewFileMode = 0666;  // less the umask, as any tool's output

int Descriptor(const PlatformFile& file) {
  return static_cast<int>(file.NativeHandle());
}

}  // namespace

SystemError CreateNewFile(const PathChar* path, PlatformFile& file) {
  // O_EXCL makes the test for an existing file and the creation one step, so an existing file, or
  // a symbolic link of that name, fails with EEXIST and is left untouched.
  const int descriptor = RetryInterrupted(
      [&] { return ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, kNewFileMode); });
  if (descriptor < 0) return LastSystemError();
  file.Adopt(descriptor);
  return 0;
}

SystemError FlushData(PlatformFile& file) {
  return RetryInterrupted([&] { return ::fdatasync(Descriptor(file)); }) == 0 ? 0 : LastSystemError();
}

SystemError CutFile(PlatformFile& file, std::uint64_t length) {
  // ftruncate leaves the position where it was; without the move after it, a later write from
  // beyond the cut would leave a gap of zeros.
  if (::ftruncate(Descriptor(file), static_cast<off_t>(length)) != 0) return LastSystemError();
  return file.SetPosition(length);
}

SystemError CurrentFolderText(std::string& folder) {
  std::vector<char> buffer(kFirstFolderCapacity);
  // Only ERANGE means the buffer was too small: it doubles from 256 to 512, 1024 and so on. Any
  // other error ends the loop with folder unchanged.
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return LastSystemError();
    buffer.resize(buffer.size() * 2);
  }
  folder = buffer.data();
  return 0;
}

bool IsSeparator(char c) {
  return c == '/';
}

bool IsAbsolutePathText(std::string_view path) {
  return !path.empty() && IsSeparator(path.front());
}

std::size_t RootLength(std::string_view path) {
  // Only the first slash counts as the root, so "/a" and "//a" both give 1.
  return IsAbsolutePathText(path) ? 1 : 0;
}

std::string SystemPathForm(const std::string& path) {
  return path;
}

SystemError ShortWriteError() {
  return EIO;
}

}  // namespace glyphwright::cli
