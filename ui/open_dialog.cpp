#include "open_dialog.h"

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
  OPENFILENAMEW request{};
  request.lStructSize = kOpenRecordSize;
  request.hwndOwner = OwnerWindow;
  request.lpstrFile = RememberedPath.data();
  request.nMaxFile = static_cast<DWORD>(RememberedPath.size());
  request.Flags = kOpenFlags;
  const bool chosen = Calls.Show(&request) != FALSE;
  // Asked at once, before any other dialog call can set it; a failure is never taken for a cancel.
  FailureCode = chosen ? 0 : Calls.ExtendedError();
  // A failure may leave anything in the buffer (the size it needed, for one).
  if (!chosen) RememberedPath[0] = L'\0';
  return chosen;
}

}  // namespace glyphwright::ui
