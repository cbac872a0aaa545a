// The byte file over Win32 handles, with wide paths.
#include <windows.h>

#include <limits>

#include "byte_file.h"

namespace glyphwright {
namespace {

HANDLE AsHandle(std::intptr_t handle) {
  return reinterpret_cast<HANDLE>(handle);
}

// The position of a call at offset, done bytes on.
struct AtOffset {
  std::uint64_t Offset;
  OVERLAPPED Where{};
  OVERLAPPED* operator()(std::size_t done) {
    const std::uint64_t at = Offset + done;
    Where = OVERLAPPED{};
    Where.Offset = static_cast<DWORD>(at);
    Where.OffsetHigh = static_cast<DWORD>(at >> 32);
    return &Where;
  }
};

// Reads until the buffer is full, the file ends or a call fails: a call may
// bring fewer bytes than asked. position(done) gives the offset to read at,
// or nothing for the handle's own position. A pipe whose writer has gone has
// ended, as a file ends.
template <class Position>
IoResult ReadFully(std::intptr_t handle, std::span<std::uint8_t> buffer, Position position) {
  IoResult result;
  while (result.Count < buffer.size()) {
    const DWORD ask = static_cast<DWORD>(BytesForOneCall(buffer.size() - result.Count));
    DWORD got = 0;
    if (!ReadFile(AsHandle(handle), buffer.data() + result.Count, ask, &got, position(result.Count))) {
      const DWORD error = GetLastError();
      if (error != ERROR_BROKEN_PIPE && error != ERROR_HANDLE_EOF) result.Error = error;
      break;
    }
    if (got == 0) break;
    result.Count += got;
  }
  return result;
}

template <class Position>
IoResult WriteFully(std::intptr_t handle, std::span<const std::uint8_t> bytes, Position position) {
  IoResult result;
  while (result.Count < bytes.size()) {
    const DWORD ask = static_cast<DWORD>(BytesForOneCall(bytes.size() - result.Count));
    DWORD put = 0;
    if (!WriteFile(AsHandle(handle), bytes.data() + result.Count, ask, &put, position(result.Count))) {
      result.Error = GetLastError();
      break;
    }
    if (put == 0) {
      result.Error = ERROR_WRITE_FAULT;
      break;
    }
    result.Count += put;
  }
  return result;
}

}  // namespace

SystemError LastSystemError() {
  return GetLastError();
}

PathProbe ProbePath(const PathChar* path) {
  if (path == nullptr || path[0] == L'\0') return {PathKind::Empty, 0};
  const DWORD attributes = GetFileAttributesW(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) return {PathKind::Missing, GetLastError()};
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return {PathKind::Directory, 0};
  return {PathKind::File, 0};
}

PlatformFile::~PlatformFile() {
  Close();
}

SystemError PlatformFile::Open(const PathChar* path, FileAccess access) {
  Close();
  const DWORD desired = access == FileAccess::ReadWrite ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ;
  // Read sharing only, so that no one writes the file while we hold it;
  // OPEN_EXISTING, so that it is never created or truncated.
  HANDLE handle =
      CreateFileW(path, desired, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return GetLastError();
  Handle = reinterpret_cast<std::intptr_t>(handle);
  return 0;
}

void PlatformFile::Adopt(std::intptr_t handle) {
  Close();
  Handle = handle;
}

void PlatformFile::Close() {
  if (Handle == kNoHandle) return;
  CloseHandle(AsHandle(Handle));
  Handle = kNoHandle;
}

SystemError PlatformFile::SetPosition(std::uint64_t offset) {
  if (offset > static_cast<std::uint64_t>(std::numeric_limits<LONGLONG>::max())) return ERROR_NEGATIVE_SEEK;
  LARGE_INTEGER distance;
  distance.QuadPart = static_cast<LONGLONG>(offset);
  if (!SetFilePointerEx(AsHandle(Handle), distance, nullptr, FILE_BEGIN)) return GetLastError();
  return 0;
}

IoResult PlatformFile::Read(std::span<std::uint8_t> buffer) {
  return ReadFully(Handle, buffer, [](std::size_t) -> OVERLAPPED* { return nullptr; });
}

IoResult PlatformFile::ReadAt(std::uint64_t offset, std::span<std::uint8_t> buffer) {
  return ReadFully(Handle, buffer, AtOffset{offset});
}

IoResult PlatformFile::Write(std::span<const std::uint8_t> bytes) {
  return WriteFully(Handle, bytes, [](std::size_t) -> OVERLAPPED* { return nullptr; });
}

SystemError PlatformFile::GetSize(std::uint64_t& size) {
  LARGE_INTEGER length;
  if (!GetFileSizeEx(AsHandle(Handle), &length)) return GetLastError();
  size = static_cast<std::uint64_t>(length.QuadPart);
  return 0;
}

SystemError PlatformFile::Flush() {
  if (!FlushFileBuffers(AsHandle(Handle))) return GetLastError();
  return 0;
}

}  // namespace glyphwright
