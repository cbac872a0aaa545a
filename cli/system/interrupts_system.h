// What the portable part of the interrupts (interrupts.cpp) shares with each
// platform's (interrupts_posix.cpp, interrupts_win32.cpp), which defines
// InterruptWatch: the one state, and how the first interrupt is taken.
#pragma once

#include "interrupts.h"
#include "threads.h"

namespace glyphwright::cli {

struct InterruptState {
  Mutex Lock;
  InterruptTarget* Target = nullptr;
  InterruptSeen First;
  bool Told = false;     // First was passed to a target
  bool Closing = false;  // the watch ends: a watching thread's next wake-up is its last
};

// Made on first use, which is main's, before any other thread.
InterruptState& Interrupts();

// The first interrupt, with the lock held: passed on where there is a run to pass it to.
void TakeFirst(InterruptState& state, InterruptSeen seen);

}  // namespace glyphwright::cli
