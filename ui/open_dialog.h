// The system's file-open dialog, with the path it remembers between runs.
#pragma once

#include <windows.h>

#include <array>

#include "window_layer.h"

namespace glyphwright::ui {

// Terminator included.
inline constexpr std::size_t kFileNameBufferSize = 262;

class FileOpenDialog final : public Owned {
 public:
  void SetOwner(HWND owner) { OwnerWindow = owner; }
  // Runs modally. On success the remembered path is the chosen file; on a
  // cancel or any failure of the dialog it becomes empty.
  bool Run();
  const wchar_t* Path() const { return RememberedPath.data(); }

 private:
  HWND OwnerWindow = nullptr;
  std::array<wchar_t, kFileNameBufferSize> RememberedPath{};
};

}  // namespace glyphwright::ui
