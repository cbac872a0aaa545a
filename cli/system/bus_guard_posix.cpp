// One SIGBUS handler for the process, installed on first use; each thread's
// guard says which region its faults may come from.
#include <csetjmp>
#include <csignal>
#include <cstdint>

#include "bus_guard.h"

namespace glyphwright::cli {
namespace {

struct BusGuard {
  sigjmp_buf Resume;
  volatile std::uintptr_t Begin = 0;
  volatile std::uintptr_t End = 0;
};

thread_local BusGuard tBusGuard;
struct sigaction gPreviousBusAction {};

void OnBusError(int, siginfo_t* info, void*) {
  BusGuard& guard = tBusGuard;
  const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
  // si_code > 0: raised by the access itself, not sent by someone.
  if (info->si_code > 0 && address >= guard.Begin && address < guard.End) siglongjmp(guard.Resume, 1);
  // Not ours: whoever had the signal before gets it, by default a core dump,
  // when the faulting instruction runs again on return.
  ::sigaction(SIGBUS, &gPreviousBusAction, nullptr);
  if (info->si_code <= 0) ::raise(SIGBUS);
}

void InstallBusHandler() {
  static const bool installed = [] {
    struct sigaction action {};
    action.sa_sigaction = OnBusError;
    // Not blocked while it runs: the jump out then leaves the mask as it was,
    // and sigsetjmp need not save it (a system call each time).
    action.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    return ::sigaction(SIGBUS, &action, &gPreviousBusAction) == 0;
  }();
  (void)installed;
}

}  // namespace

void MoveBusGuard(const void* begin, std::size_t length) {
  BusGuard& guard = tBusGuard;
  // Empty while it moves: a fault in between is never taken for ours.
  guard.End = 0;
  guard.Begin = reinterpret_cast<std::uintptr_t>(begin);
  guard.End = reinterpret_cast<std::uintptr_t>(begin) + length;
}

bool RunWithBusGuard(const void* begin, std::size_t length, void (*call)(void* context), void* context) {
  InstallBusHandler();
  BusGuard& guard = tBusGuard;
  if (sigsetjmp(guard.Resume, 0) != 0) {
    MoveBusGuard(nullptr, 0);
    return false;
  }
  MoveBusGuard(begin, length);
  call(context);
  MoveBusGuard(nullptr, 0);
  return true;
}

}  // namespace glyphwright::cli
