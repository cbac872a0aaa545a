// The system's file-open dialog, with the path it remembers between runs.
#pragma once

#include <windows.h>
// after windows.h, which it needs
#include <commdlg.h>

#include <array>

#include "window_layer.h"

namespace glyphwright::ui {

// The longest path the system takes, terminator included.
inline constexpr std::size_t kFileNameBufferSize = 32768;

// The dialog's two system calls; a test puts doubles in their place.
struct OpenDialogCalls {
  BOOL(WINAPI* Show)(OPENFILENAMEW*) = GetOpenFileNameW;
  DWORD(WINAPI* ExtendedError)() = CommDlgExtendedError;
};

// Lives on the heap, as the form owns it: the path's buffer is far larger
// than any frame of the window's may be.
class FileOpenDialog final : public Owned {
 public:
  void SetOwner(HWND owner) { OwnerWindow = owner; }
  void SetCalls(const OpenDialogCalls& calls) { Calls = calls; }
  // Runs modally. On success the remembered path is the chosen file; on a
  // cancel or any failure of the dialog it becomes empty.
  bool Run();
  // Why the last run chose no file: 0 for a cancel, else the dialog's error code.
  DWORD Failure() const { return FailureCode; }
  const wchar_t* Path() const { return RememberedPath.data(); }

 private:
  HWND OwnerWindow = nullptr;
  OpenDialogCalls Calls;
  DWORD FailureCode = 0;
  // The dialog's own buffer: it starts with this path in its field and leaves the chosen one here.
  std::array<wchar_t, kFileNameBufferSize> RememberedPath{};
};

}  // namespace glyphwright::ui
