// Interrupts on Windows: the system calls the console handler on a thread of
// its own for Ctrl-C, Ctrl-Break and the console's closing.
#include <windows.h>

#include <mutex>

#include "interrupts.h"
#include "interrupts_system.h"

namespace glyphwright::cli {
namespace {

constexpr int kCtrlCExitCode = 130;
constexpr int kClosedExitCode = 129;  // as SIGHUP's

BOOL WINAPI OnConsoleEvent(DWORD event) {
  InterruptSeen seen;
  switch (event) {
    case CTRL_C_EVENT:
      seen = {kCtrlCExitCode, "Ctrl-C"};
      break;
    case CTRL_BREAK_EVENT:
      seen = {kCtrlCExitCode, "Ctrl-Break"};
      break;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      seen = {kClosedExitCode, "the console's closing"};
      break;
    default:
      return FALSE;
  }
  InterruptState& state = Interrupts();
  {
    std::lock_guard lock(state.Lock);
    // A second: at once, as the user asked; the undo log holds what was stored.
    if (state.First.ExitCode != 0) TerminateProcess(GetCurrentProcess(), static_cast<UINT>(seen.ExitCode));
    TakeFirst(state, seen);
  }
  // The system ends the process once this returns from a closing: the run
  // ends it first, by leaving main.
  if (seen.ExitCode == kClosedExitCode) Sleep(INFINITE);
  return TRUE;
}

}  // namespace

InterruptWatch::InterruptWatch() {
  Interrupts();
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

InterruptWatch::~InterruptWatch() {
  SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
}

}  // namespace glyphwright::cli
