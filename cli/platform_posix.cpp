// The companion's system layer over POSIX descriptors.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "platform.h"

namespace glyphwright::cli {
namespace {

int DescriptorOf(StandardStream stream) {
  return stream == StandardStream::Output ? STDOUT_FILENO : STDERR_FILENO;
}

}  // namespace

// An empty view writes nothing and returns 0. Otherwise the loop drops what each call accepted
// from the front of the view, because a pipe or terminal may take fewer bytes than it is offered.
SystemError WriteAll(StandardStream stream, std::string_view bytes) {
  const int descriptor = DescriptorOf(stream);
  while (!bytes.empty()) {
    const ssize_t n = ::write(descriptor, bytes.data(), bytes.size());
    // A signal arrived before any byte went out, so the same bytes are offered again.
    if (n < 0 && errno == EINTR) continue;
    // A count of zero leaves errno unset, so EIO stands in for it; going on instead could loop for
    // ever without progress.
    if (n <= 0) return n < 0 ? static_cast<SystemError>(errno) : static_cast<SystemError>(EIO);
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

bool IsTerminal(StandardStream stream) {
  return ::isatty(DescriptorOf(stream)) == 1;
}

void WidenPipe(StandardStream stream, std::size_t bytes) {
#if defined(F_SETPIPE_SZ)
  const int descriptor = DescriptorOf(stream);
  struct stat info {};
  // Only a FIFO has this buffer. The result is ignored, since a refused size costs speed and not
  // output.
  if (::fstat(descriptor, &info) == 0 && S_ISFIFO(info.st_mode))
    ::fcntl(descriptor, F_SETPIPE_SZ, static_cast<int>(bytes));
#else
  (void)stream;
  (void)bytes;
#endif
}

void IgnoreBrokenPipe() {
  std::signal(SIGPIPE, SIG_IGN);
}

bool IsBrokenPipe(SystemError error) {
  return error == EPIPE;
}

bool SameFile(const PlatformFile& a, const PlatformFile& b) {
  struct stat first {};
  struct stat second {};
  // Inode numbers are unique only within one device, so both must match. If either fstat fails the
  // answer is false, which makes a rewrite refuse the file.
  return ::fstat(static_cast<int>(a.NativeHandle()), &first) == 0 &&
         ::fstat(static_cast<int>(b.NativeHandle()), &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

std::string PathText(const PathChar* path) {
  return path;
}

std::string SystemReason(SystemError error) {
  return std::strerror(static_cast<int>(error));
}

}  // namespace glyphwright::cli
