// The file system's calls on Windows: handles, with paths as UTF-8 text.
#include <windows.h>

#include <vector>

#include "file_system.h"
#include "platform.h"
#include "windows_paths.h"

namespace glyphwright::cli {
namespace {

HANDLE HandleOf(const PlatformFile& file) {
  return reinterpret_cast<HANDLE>(file.NativeHandle());
}

}  // namespace

SystemError CreateNewFile(const PathChar* path, PlatformFile& file) {
  // CREATE_NEW fails when the name exists. While the handle is open, others may open the file to
  // read it, but not to write or delete it.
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
  // SetEndOfFile cuts at the current position, so the move has to come first; if it fails, the
  // file keeps its length.
  if (const SystemError error = file.SetPosition(length)) return error;
  return SetEndOfFile(HandleOf(file)) ? 0 : LastSystemError();
}

SystemError CurrentFolderText(std::string& folder) {
  // This count includes the terminating null, the second call's does not: for C:\ab they are 6 and
  // 5, so a length below capacity means the text fitted.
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
  return IsWindowsSeparator(c);
}

bool IsAbsolutePathText(std::string_view path) {
  return IsWindowsAbsolute(path);
}

std::size_t RootLength(std::string_view path) {
  return WindowsRootLength(path);
}

std::wstring SystemPathForm(const std::wstring& path) {
  if (IsWindowsVerbatim<wchar_t>(path)) return path;
  // The count includes the terminating null: a full form of 259 characters gives 260, which is
  // MAX_PATH, and stays as it is; one of 260 gives 261 and is rewritten.
  const DWORD capacity = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  // Short enough as it is (the common case): the system's own rules apply, device names included.
  if (capacity == 0 || capacity <= MAX_PATH) return path;
  // The system does not resolve "..", "." or forward slashes behind the "\\?\" prefix, so the
  // prefix goes on the full form, not on the path as given.
  std::wstring full(capacity, L'\0');
  const DWORD length = GetFullPathNameW(path.c_str(), capacity, full.data(), nullptr);
  if (length == 0 || length >= capacity) return path;
  full.resize(length);
  return WindowsLongForm<wchar_t>(full);
}

SystemError ShortWriteError() {
  return ERROR_WRITE_FAULT;
}

}  // namespace glyphwright::cli
