// Byte-file access: one small interface, a Win32 and a POSIX backend behind it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#ifndef _WIN32
#include <cerrno>
#endif

namespace glyphwright {

#ifdef _WIN32
using PathChar = wchar_t;  // UTF-16, so that any name the system can spell opens
#else
using PathChar = char;
#endif

// GetLastError() on Windows, errno elsewhere; 0 means no error.
using SystemError = std::uint32_t;

// The calling thread's last one.
SystemError LastSystemError();

// The most bytes one read or write call is asked to move: Win32 counts them
// in 32 bits, and a bound this large costs nothing elsewhere.
inline constexpr std::size_t kMostBytesPerCall = std::size_t{1} << 30;

inline std::size_t BytesForOneCall(std::size_t remaining) {
  return remaining < kMostBytesPerCall ? remaining : kMostBytesPerCall;
}

#ifndef _WIN32
// call() again while a signal cuts it short before it did anything (-1 and EINTR).
template <class Call>
auto RetryInterrupted(Call call) {
  for (;;) {
    const auto result = call();
    if (result >= 0 || errno != EINTR) return result;
  }
}
#endif

struct IoResult {
  std::size_t Count = 0;  // bytes moved; fewer than asked only at the end of the file
  SystemError Error = 0;
};

class ByteFile {
 public:
  virtual ~ByteFile() = default;
  virtual SystemError SetPosition(std::uint64_t offset) = 0;
  virtual IoResult Read(std::span<std::uint8_t> buffer) = 0;
  // A read at an offset that leaves the position alone, so that several
  // threads may read one file at once; a double may fall back to the two calls.
  virtual IoResult ReadAt(std::uint64_t offset, std::span<std::uint8_t> buffer) {
    if (SystemError error = SetPosition(offset)) return {0, error};
    return Read(buffer);
  }
  virtual IoResult Write(std::span<const std::uint8_t> bytes) = 0;
  // A write at an offset that leaves the position alone; a double may fall back to the two calls.
  virtual IoResult WriteAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
    if (SystemError error = SetPosition(offset)) return {0, error};
    return Write(bytes);
  }
  virtual SystemError GetSize(std::uint64_t& size) = 0;
  virtual SystemError Flush() = 0;
};

enum class FileAccess { Read, ReadWrite };

enum class PathKind { Empty, Missing, Directory, File };

struct PathProbe {
  PathKind Kind = PathKind::Empty;
  SystemError Error = 0;  // why the path is missing
};

// An existing path that is not a directory counts as a file.
PathProbe ProbePath(const PathChar* path);

// The platform's file. Opened only for an existing file (never created or
// truncated). On Windows with read sharing only, so that no one writes or
// resizes it while it is open; POSIX has no such lock, so there another
// process may shorten the file under us at any time.
class PlatformFile final : public ByteFile {
 public:
  // A HANDLE on Windows (INVALID_HANDLE_VALUE is -1), a descriptor elsewhere.
  static constexpr std::intptr_t kNoHandle = -1;

  PlatformFile() = default;
  ~PlatformFile() override;
  PlatformFile(const PlatformFile&) = delete;
  PlatformFile& operator=(const PlatformFile&) = delete;

  SystemError Open(const PathChar* path, FileAccess access);
  // Takes over a handle (a descriptor elsewhere) that the caller opened.
  void Adopt(std::intptr_t handle);
  void Close();
  bool IsOpen() const { return Handle != kNoHandle; }
  // For calls the interface has no place for: mappings, file status.
  std::intptr_t NativeHandle() const { return Handle; }

  SystemError SetPosition(std::uint64_t offset) override;
  IoResult Read(std::span<std::uint8_t> buffer) override;
  IoResult ReadAt(std::uint64_t offset, std::span<std::uint8_t> buffer) override;
  IoResult Write(std::span<const std::uint8_t> bytes) override;
#ifndef _WIN32
  // (On Windows the default's two calls: the window, which stores a byte or
  // two, carries no more code for it; the companion's writer has its own.)
  IoResult WriteAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) override;
#endif
  SystemError GetSize(std::uint64_t& size) override;
  SystemError Flush() override;

 private:
  std::intptr_t Handle = kNoHandle;
};

}  // namespace glyphwright
