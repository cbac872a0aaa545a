// The file system's calls on Windows: handles, with paths as UTF-8 text.
#include <windows.h>

#include <vector>

#include "file_system.h"
#include "platform.h"

namespace glyphwright::cli {
namespace {

constexpr std::string_view kLongPrefix = "\\\\?\\";
constexpr std::string_view kLongSharePrefix = "\\\\?\\UNC\\";

HANDLE HandleOf(const PlatformFile& file) {
  return reinterpret_cast<HANDLE>(file.NativeHandle());
}

bool IsDriveRoot(std::string_view path) {
  return path.size() >= 3 && path[1] == ':' && (path[2] == '\\' || path[2] == '/');
}

// Past the n-th separator from `from`, or npos.
std::size_t PastSeparators(std::string_view path, std::size_t from, int count) {
  std::size_t at = from;
  for (int i = 0; i < count; ++i) {
    while (at < path.size() && !IsSeparator(path[at])) ++at;
    if (at == path.size()) return std::string_view::npos;
    ++at;
  }
  return at;
}

}  // namespace

SystemError CreateNewFile(const PathChar* path, PlatformFile& file) {
  HANDLE handle =
      CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return LastSystemError();
  file.Adopt(reinterpret_cast<std::intptr_t>(handle));
  return 0;
}

SystemError FlushData(PlatformFile& file) {
  return FlushFileBuffers(HandleOf(file)) ? 0 : LastSystemError();
}

SystemError CutFile(PlatformFile& file, std::uint64_t length) {
  if (const SystemError error = file.SetPosition(length)) return error;
  return SetEndOfFile(HandleOf(file)) ? 0 : LastSystemError();
}

SystemError CurrentFolderText(std::string& folder) {
  const DWORD capacity = GetCurrentDirectoryW(0, nullptr);
  if (capacity == 0) return LastSystemError();
  std::vector<wchar_t> wide(capacity);
  const DWORD length = GetCurrentDirectoryW(capacity, wide.data());
  if (length == 0 || length >= capacity) return LastSystemError();
  folder = Utf8FromWide({wide.data(), length});
  if (folder.empty()) return LastSystemError();
  return 0;
}

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

// On Windows "\\server\share", "\x", "/x" and "C:..." (a drive's own folder) all stand alone.
bool IsAbsolutePathText(std::string_view path) {
  if (path.empty()) return false;
  if (IsSeparator(path.front())) return true;
  return path.size() >= 2 && path[1] == ':';
}

std::size_t RootLength(std::string_view path) {
  if (path.starts_with(kLongSharePrefix)) {
    const std::size_t end = PastSeparators(path, kLongSharePrefix.size(), 2);
    return end == std::string_view::npos ? 0 : end;
  }
  if (path.starts_with(kLongPrefix)) {
    const std::string_view rest = path.substr(kLongPrefix.size());
    return IsDriveRoot(rest) ? kLongPrefix.size() + 3 : 0;
  }
  if (IsDriveRoot(path)) return 3;
  if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
    const std::size_t end = PastSeparators(path, 2, 2);
    return end == std::string_view::npos ? path.size() : end;
  }
  return 0;
}

SystemError ShortWriteError() {
  return ERROR_WRITE_FAULT;
}

}  // namespace glyphwright::cli
