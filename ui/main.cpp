// The program's entry: the application window, the main form, the loop.
#include "captions.h"
#include "main_form.h"

namespace {

// Filled by CreateMainForm; nothing reads it afterwards.
glyphwright::ui::MainFormRecord* MainFormRecordVariable = nullptr;

}  // namespace

// The command line is not read.
int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  using namespace glyphwright::ui;
  InitializeCommonControls();
  auto application = std::make_unique<Application>(kApplicationTitle);
  CreateMainForm(MainFormRecordVariable, *application);
  RunApplication(application);
  return 0;
}
