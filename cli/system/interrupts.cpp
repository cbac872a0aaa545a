// The interrupts' one state, under one lock: the first interrupt, and the run
// it is passed to. How an interrupt arrives is each platform's
// (interrupts_posix.cpp, interrupts_win32.cpp).
#include "interrupts.h"

#include <mutex>

#include "interrupts_system.h"

namespace glyphwright::cli {

InterruptState& Interrupts() {
  static InterruptState state;
  return state;
}

void TakeFirst(InterruptState& state, InterruptSeen seen) {
  state.First = seen;
  if (state.Target != nullptr && !state.Told) {
    state.Told = true;
    state.Target->Interrupted();
  }
}

InterruptScope::InterruptScope(InterruptTarget& target) {
  InterruptState& state = Interrupts();
  std::lock_guard lock(state.Lock);
  state.Target = &target;
  if (state.First.ExitCode != 0 && !state.Told) {
    state.Told = true;
    target.Interrupted();
  }
}

InterruptScope::~InterruptScope() {
  InterruptState& state = Interrupts();
  std::lock_guard lock(state.Lock);
  state.Target = nullptr;
}

InterruptSeen FirstInterrupt() {
  InterruptState& state = Interrupts();
  std::lock_guard lock(state.Lock);
  return state.First;
}

}  // namespace glyphwright::cli
