// The undo log's system part over POSIX descriptors.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "undo_log_system.h"

namespace glyphwright::cli {
namespace {

// Only a first guess: CurrentFolderText doubles it until the path fits.
constexpr std::size_t kFirstFolderCapacity = 256;
constexpr mode_t kNewFileMode = 0666;  // less the umask, as any tool's output

}  // namespace

SystemError CreateNewFile(const PathChar* path, PlatformFile& file) {
  int descriptor = -1;
  do {
    // O_CREAT with O_EXCL checks and creates in one step: a path that exists, even as a dangling
    // link, fails with EEXIST.
    descriptor = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, kNewFileMode);
  } while (descriptor < 0 && errno == EINTR);
  if (descriptor < 0) return static_cast<SystemError>(errno);
  file.Adopt(descriptor);
  return 0;
}

SystemError CurrentFolderText(std::string& folder) {
  std::vector<char> buffer(kFirstFolderCapacity);
  // ERANGE means the path and its terminator did not fit, so the size goes 256, 512, 1024; another
  // error leaves folder unchanged.
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return static_cast<SystemError>(errno);
    buffer.resize(buffer.size() * 2);
  }
  folder = buffer.data();
  return 0;
}

bool IsAbsolutePathText(std::string_view path) {
  return !path.empty() && path.front() == '/';
}

std::string JoinPathText(std::string_view folder, std::string_view path) {
  std::string joined(folder);
  // Folder "/" and path "a" give "/a", not "//a".
  if (!joined.empty() && joined.back() != '/') joined += '/';
  joined += path;
  return joined;
}

}  // namespace glyphwright::cli
