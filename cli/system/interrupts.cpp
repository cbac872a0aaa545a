// The interrupts' one state, under one lock: the first interrupt, and the run
// it is passed to. On POSIX one thread takes the signals with sigwait; on
// Windows the system calls the console handler on a thread of its own.
#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#include <signal.h>
#include <unistd.h>
#endif

#include <cstdlib>
#include <mutex>

#include "interrupts.h"
#include "threads.h"

namespace glyphwright::cli {
namespace {

struct InterruptState {
  Mutex Lock;
  InterruptTarget* Target = nullptr;
  InterruptSeen First;
  bool Told = false;  // First was passed to a target
#ifndef _WIN32
  bool Closing = false;  // the watch ends: the thread's next wake-up is its last
#endif
};

// Made on first use, which is main's, before any other thread.
InterruptState& State() {
  static InterruptState state;
  return state;
}

// The first interrupt, with the lock held: passed on where there is a run to pass it to.
void TakeFirst(InterruptState& state, InterruptSeen seen) {
  state.First = seen;
  if (state.Target != nullptr && !state.Told) {
    state.Told = true;
    state.Target->Interrupted();
  }
}

#ifdef _WIN32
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
  InterruptState& state = State();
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
#else
constexpr int kInterruptSignals[] = {SIGINT, SIGTERM, SIGHUP};
// Sent by the watch to its own thread when it ends; its number in the set
// never ends a run.
constexpr int kWakeSignal = SIGUSR2;
constexpr int kSignalExitBase = 128;

const char* SignalName(int signal) {
  switch (signal) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    default:
      return "SIGHUP";
  }
}

// A second signal: the process ends by it, as it would have without us.
[[noreturn]] void EndBy(int signal) {
  ::signal(signal, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  raise(signal);
  _exit(kSignalExitBase + signal);
}

// The signals taken, without those the process was started to ignore (nohup, a
// shell's background job): blocked, a signal would reach sigwait even so.
sigset_t TakenSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal : kInterruptSignals) {
    struct sigaction now {};
    if (sigaction(signal, nullptr, &now) == 0 && now.sa_handler == SIG_IGN) continue;
    sigaddset(&set, signal);
  }
  sigaddset(&set, kWakeSignal);
  return set;
}

void TakeSignals(sigset_t taken) {
  InterruptState& state = State();
  for (;;) {
    int signal = 0;
    if (sigwait(&taken, &signal) != 0) continue;
    std::lock_guard lock(state.Lock);
    // The watch's end is told by the wake signal, sent after Closing is set.
    if (state.Closing) return;
    if (signal == kWakeSignal) continue;
    if (state.First.ExitCode != 0) EndBy(signal);
    TakeFirst(state, {kSignalExitBase + signal, SignalName(signal)});
  }
}

Thread& WatchThread() {
  static Thread thread;
  return thread;
}
#endif

}  // namespace

InterruptWatch::InterruptWatch() {
#ifdef _WIN32
  State();
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
#else
  const sigset_t taken = TakenSignals();
  // Every thread made after this one inherits the mask.
  pthread_sigmask(SIG_BLOCK, &taken, nullptr);
  State();
  // Without a thread for them the signals stay blocked: no run is ended by them.
  if (!WatchThread().Start([taken] { TakeSignals(taken); })) return;
#endif
}

InterruptWatch::~InterruptWatch() {
#ifdef _WIN32
  SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
#else
  if (!WatchThread().joinable()) return;
  InterruptState& state = State();
  {
    std::lock_guard lock(state.Lock);
    state.Closing = true;
  }
  kill(getpid(), kWakeSignal);
  WatchThread().join();
#endif
}

InterruptScope::InterruptScope(InterruptTarget& target) {
  InterruptState& state = State();
  std::lock_guard lock(state.Lock);
  state.Target = &target;
  if (state.First.ExitCode != 0 && !state.Told) {
    state.Told = true;
    target.Interrupted();
  }
}

InterruptScope::~InterruptScope() {
  InterruptState& state = State();
  std::lock_guard lock(state.Lock);
  state.Target = nullptr;
}

InterruptSeen FirstInterrupt() {
  InterruptState& state = State();
  std::lock_guard lock(state.Lock);
  return state.First;
}

}  // namespace glyphwright::cli
