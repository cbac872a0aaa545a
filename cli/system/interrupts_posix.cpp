// Interrupts on POSIX: SIGINT, SIGTERM and SIGHUP are blocked in every thread
// and taken by one of the watch's own with sigwait.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <mutex>

#include "interrupts.h"
#include "interrupts_system.h"
#include "threads.h"

namespace glyphwright::cli {
namespace {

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
  InterruptState& state = Interrupts();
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

}  // namespace

InterruptWatch::InterruptWatch() {
  const sigset_t taken = TakenSignals();
  // Every thread made after this one inherits the mask.
  pthread_sigmask(SIG_BLOCK, &taken, nullptr);
  Interrupts();
  // Without a thread for them the signals stay blocked: no run is ended by them.
  if (!WatchThread().Start([taken] { TakeSignals(taken); })) return;
}

InterruptWatch::~InterruptWatch() {
  if (!WatchThread().joinable()) return;
  InterruptState& state = Interrupts();
  {
    std::lock_guard lock(state.Lock);
    state.Closing = true;
  }
  kill(getpid(), kWakeSignal);
  WatchThread().join();
}

}  // namespace glyphwright::cli
