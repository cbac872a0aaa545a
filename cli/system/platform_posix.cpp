// The companion's system layer on POSIX: bytes go out raw; reasons come
// from strerror.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <string>

#include "platform.h"

namespace glyphwright::cli {
namespace {

int DescriptorOf(StandardStream stream) {
  return stream == StandardStream::Output ? STDOUT_FILENO : STDERR_FILENO;
}

}  // namespace

// Each pass offers the bytes from written onwards, so a short write is simply continued: of 10
// bytes, a call that takes 6 leaves 4 for the next, from offset 6. On failure written keeps the 6.
// An empty view makes no call and returns 0.
SystemError WriteAll(StandardStream stream, std::string_view bytes, std::size_t& written) {
  written = 0;
  const int descriptor = DescriptorOf(stream);
  while (written < bytes.size()) {
    const ssize_t n = RetryInterrupted(
        [&] { return ::write(descriptor, bytes.data() + written, BytesForOneCall(bytes.size() - written)); });
    if (n < 0) return LastSystemError();
    // A zero return sets no errno and would leave written where it was, so the loop would never
    // end; it is reported as EIO.
    if (n == 0) return EIO;
    written += static_cast<std::size_t>(n);
  }
  return 0;
}

bool IsTerminal(StandardStream stream) {
  return ::isatty(DescriptorOf(stream)) == 1;
}

bool IsReadAsWritten(StandardStream stream) {
  struct stat info {};
  if (::fstat(DescriptorOf(stream), &info) != 0) return false;
  // The null device is a character device like a terminal, so only isatty tells them apart.
  return S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode) || IsTerminal(stream);
}

std::size_t UnreadInPipe(StandardStream stream) {
#if defined(FIONREAD)
  int unread = 0;
  // Only a positive count is converted: a negative one would become a huge size_t.
  if (::ioctl(DescriptorOf(stream), FIONREAD, &unread) == 0 && unread > 0)
    return static_cast<std::size_t>(unread);
#else
  (void)stream;
#endif
  return 0;
}

std::uint64_t DescriptorLimit() {
  rlimit limit{};
  // The soft limit is the one the process meets. A failed query also gives 0, so callers read 0 as
  // "no known limit".
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 0;
  return static_cast<std::uint64_t>(limit.rlim_cur);
}

std::uint64_t AddressSpaceLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 0;
  return static_cast<std::uint64_t>(limit.rlim_cur);
}

void WidenPipe(StandardStream stream, std::size_t bytes) {
#if defined(F_SETPIPE_SZ)
  const int descriptor = DescriptorOf(stream);
  struct stat info {};
  // The result of fcntl is dropped: a refused size leaves the pipe with the buffer it had.
  if (::fstat(descriptor, &info) == 0 && S_ISFIFO(info.st_mode))
    ::fcntl(descriptor, F_SETPIPE_SZ, static_cast<int>(bytes));
#else
  (void)stream;
  (void)bytes;
#endif
}

void IgnoreBrokenPipe() {
  // This holds for the whole process; write then returns EPIPE, which WriteAll passes on and
  // IsBrokenPipe recognises.
  std::signal(SIGPIPE, SIG_IGN);
}

bool IsBrokenPipe(SystemError error) {
  return error == EPIPE;
}

bool SameFile(const PlatformFile& a, const PlatformFile& b) {
  struct stat first {};
  struct stat second {};
  // Inode numbers are unique only within one device, so both must match; a handle that cannot be
  // queried matches nothing.
  return ::fstat(static_cast<int>(a.NativeHandle()), &first) == 0 &&
         ::fstat(static_cast<int>(b.NativeHandle()), &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

SystemError IdentityOf(const PlatformFile& file, FileIdentity& identity, std::uint64_t& size) {
  struct stat status {};
  // On failure identity and size keep the caller's values.
  if (::fstat(static_cast<int>(file.NativeHandle()), &status) != 0) return LastSystemError();
  identity = {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
  size = static_cast<std::uint64_t>(status.st_size);
  return 0;
}

std::string PathText(const PathChar* path) {
  return path;
}

std::string SystemReason(SystemError error) {
  return std::strerror(static_cast<int>(error));
}

}  // namespace glyphwright::cli
