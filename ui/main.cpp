// The program's entry: the application window, the main form, the loop.
// The C runtime's start-up code is not linked (-nostartfiles): nothing in
// the window needs it (no static constructors, no thread-local data, no
// argv, no stdio), so the system calls GlyphwrightEntry directly.
// tests/ui/check_no_startup_work.sh keeps it that way.
#include "captions.h"
#include "main_form.h"

// The command line is not read.
int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  using namespace glyphwright::ui;
  LoadCommonControls();
  // Its windows go as it goes, once the loop has ended.
  Application application(kApplicationTitle);
  // Filled by CreateMainForm; nothing reads it afterwards.
  MainFormRecord* record = nullptr;
  CreateMainForm(record, application);
  RunApplication(application);
  return 0;
}

extern "C" void WINAPI GlyphwrightEntry();
extern "C" void WINAPI GlyphwrightEntry() {
  // The command line is not read, so none is fetched.
  const int exitCode = wWinMain(GetModuleHandleW(nullptr), nullptr, nullptr, SW_SHOWDEFAULT);
  ExitProcess(static_cast<UINT>(exitCode));
}
