#include "open_dialog.h"

#include <commdlg.h>

#include <algorithm>
#include <cstddef>

namespace glyphwright::ui {
namespace {

// The record without the fields later Windows versions added.
// (OPENFILENAME_SIZE_VERSION_400W, which is not a constant expression here).
constexpr DWORD kOpenRecordSize = 76;
static_assert(kOpenRecordSize == offsetof(OPENFILENAMEW, pvReserved));
// The default option set, plus what the dialog always adds.
constexpr DWORD kOpenFlags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT |
                             OFN_EXPLORER | OFN_LONGNAMES | OFN_ENABLESIZING;

}  // namespace

bool FileOpenDialog::Run() {
  std::array<wchar_t, kFileNameBufferSize> fileName{};
  std::copy_n(RememberedPath.data(), fileName.size() - 1, fileName.data());
  OPENFILENAMEW request{};
  request.lStructSize = kOpenRecordSize;
  request.hwndOwner = OwnerWindow;
  request.lpstrFile = fileName.data();
  request.nMaxFile = static_cast<DWORD>(fileName.size());
  request.Flags = kOpenFlags;
  const bool chosen = GetOpenFileNameW(&request) != FALSE;
  RememberedPath.fill(L'\0');
  if (chosen) std::copy_n(fileName.data(), fileName.size(), RememberedPath.data());
  return chosen;
}

}  // namespace glyphwright::ui
