// The byte file over POSIX descriptors.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

#include "byte_file.h"

namespace glyphwright {
namespace {

// Reads until the buffer is full, the file ends or a call fails: a call may
// bring fewer bytes than asked. read(into, size, done) is one system call.
template <class ReadCall>
IoResult ReadFully(std::span<std::uint8_t> buffer, ReadCall read) {
  IoResult result;
  while (result.Count < buffer.size()) {
    const ssize_t n = RetryInterrupted([&] {
      return read(buffer.data() + result.Count, BytesForOneCall(buffer.size() - result.Count), result.Count);
    });
    if (n < 0) {
      result.Error = LastSystemError();
      break;
    }
    if (n == 0) break;
    result.Count += static_cast<std::size_t>(n);
  }
  return result;
}

}  // namespace

SystemError LastSystemError() {
  return static_cast<SystemError>(errno);
}

PathProbe ProbePath(const PathChar* path) {
  if (path == nullptr || path[0] == '\0') return {PathKind::Empty, 0};
  struct stat info {};
  if (stat(path, &info) != 0) return {PathKind::Missing, LastSystemError()};
  if (S_ISDIR(info.st_mode)) return {PathKind::Directory, 0};
  return {PathKind::File, 0};
}

PlatformFile::~PlatformFile() {
  Close();
}

SystemError PlatformFile::Open(const PathChar* path, FileAccess access) {
  Close();
  // Never O_CREAT or O_TRUNC: only an existing file opens, and keeps its length.
  const int flags = (access == FileAccess::ReadWrite ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NOCTTY;
  const int descriptor = RetryInterrupted([&] { return ::open(path, flags); });
  if (descriptor < 0) return LastSystemError();
  Handle = descriptor;
  return 0;
}

void PlatformFile::Adopt(std::intptr_t handle) {
  Close();
  Handle = handle;
}

void PlatformFile::Close() {
  if (Handle == kNoHandle) return;
  ::close(static_cast<int>(Handle));
  // The system may give the same number to a later open, so a second Close must not reach it.
  Handle = kNoHandle;
}

SystemError PlatformFile::SetPosition(std::uint64_t offset) {
  if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return EOVERFLOW;
  if (::lseek(static_cast<int>(Handle), static_cast<off_t>(offset), SEEK_SET) < 0) return LastSystemError();
  return 0;
}

IoResult PlatformFile::Read(std::span<std::uint8_t> buffer) {
  return ReadFully(buffer, [this](std::uint8_t* into, std::size_t size, std::size_t) {
    return ::read(static_cast<int>(Handle), into, size);
  });
}

IoResult PlatformFile::ReadAt(std::uint64_t offset, std::span<std::uint8_t> buffer) {
  // Compared by subtraction because offset + size could wrap past 64 bits and pass; the check also
  // keeps each offset + done within off_t.
  if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()) - buffer.size())
    return {0, EOVERFLOW};
  return ReadFully(buffer, [this, offset](std::uint8_t* into, std::size_t size, std::size_t done) {
    return ::pread(static_cast<int>(Handle), into, size, static_cast<off_t>(offset + done));
  });
}

IoResult PlatformFile::Write(std::span<const std::uint8_t> bytes) {
  IoResult result;
  while (result.Count < bytes.size()) {
    const ssize_t n = RetryInterrupted([&] {
      return ::write(static_cast<int>(Handle), bytes.data() + result.Count,
                     BytesForOneCall(bytes.size() - result.Count));
    });
    if (n <= 0) {
      result.Error = n < 0 ? LastSystemError() : static_cast<SystemError>(EIO);
      break;
    }
    result.Count += static_cast<std::size_t>(n);
  }
  return result;
}

IoResult PlatformFile::WriteAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()) - bytes.size())
    return {0, EOVERFLOW};
  IoResult result;
  while (result.Count < bytes.size()) {
    const ssize_t n = RetryInterrupted([&] {
      return ::pwrite(static_cast<int>(Handle), bytes.data() + result.Count,
                      BytesForOneCall(bytes.size() - result.Count),
                      static_cast<off_t>(offset + result.Count));
    });
    if (n <= 0) {
      result.Error = n < 0 ? LastSystemError() : static_cast<SystemError>(EIO);
      break;
    }
    result.Count += static_cast<std::size_t>(n);
  }
  return result;
}

SystemError PlatformFile::GetSize(std::uint64_t& size) {
  struct stat info {};
  if (::fstat(static_cast<int>(Handle), &info) != 0) return LastSystemError();
  size = static_cast<std::uint64_t>(info.st_size);
  return 0;
}

SystemError PlatformFile::Flush() {
  if (::fsync(static_cast<int>(Handle)) != 0) return LastSystemError();
  return 0;
}

}  // namespace glyphwright
