// The undo log's system part over Win32 handles, paths as UTF-8 text.
#include <windows.h>

#include <vector>

#include "undo_log_system.h"

namespace glyphwright::cli {

SystemError CreateNewFile(const PathChar* path, PlatformFile& file) {
  // CREATE_NEW fails when the name exists, and FILE_SHARE_READ lets others open the log for
  // reading but not for writing while it is held.
  HANDLE handle =
      CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return GetLastError();
  file.Adopt(reinterpret_cast<std::intptr_t>(handle));
  return 0;
}

SystemError CurrentFolderText(std::string& folder) {
  // With no buffer the call returns the size needed with the terminator, while the second call
  // returns the length without it: for "C:\a" 5, then 4.
  const DWORD capacity = GetCurrentDirectoryW(0, nullptr);
  if (capacity == 0) return GetLastError();
  std::vector<wchar_t> wide(capacity);
  const DWORD length = GetCurrentDirectoryW(capacity, wide.data());
  if (length == 0 || length >= capacity) return GetLastError();
  // A first conversion only measures. Since length leaves out the terminator, size does too, and
  // the string gets exactly the text's bytes.
  const int size =
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(length), nullptr, 0, nullptr, nullptr);
  if (size <= 0) return GetLastError();
  folder.assign(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(length), folder.data(), size, nullptr,
                      nullptr);
  return 0;
}

// "\\server\share", "\x", "/x" and "C:..." (a drive's own folder) all stand alone.
bool IsAbsolutePathText(std::string_view path) {
  if (path.empty()) return false;
  if (path.front() == '\\' || path.front() == '/') return true;
  // Joining "C:a" to "D:\b" would give "D:\b\C:a", which is no valid path.
  return path.size() >= 2 && path[1] == ':';
}

std::string JoinPathText(std::string_view folder, std::string_view path) {
  std::string joined(folder);
  if (!joined.empty() && joined.back() != '\\' && joined.back() != '/') joined += '\\';
  joined += path;
  return joined;
}

}  // namespace glyphwright::cli
