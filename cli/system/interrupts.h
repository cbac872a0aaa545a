// Interrupts: SIGINT, SIGTERM and SIGHUP (on Windows Ctrl-C, Ctrl-Break and
// the console's closing). The first ends a run well: the run it is passed to
// begins no other file, finishes and tells the files begun, and the program
// exits with the interrupt's code. A second ends the process at once; what a
// rewrite stored by then is in its undo log, which is durable before each store.
#pragma once

namespace glyphwright::cli {

// Told of the first interrupt, on the watching thread, once.
class InterruptTarget {
 public:
  virtual void Interrupted() = 0;

 protected:
  ~InterruptTarget() = default;
};

// For the program's whole life, made in main before any other thread: the
// interrupts are taken by one thread of its own (on POSIX they are blocked in
// every other), so that what it calls may take locks.
class InterruptWatch {
 public:
  InterruptWatch();
  ~InterruptWatch();
  InterruptWatch(const InterruptWatch&) = delete;
  InterruptWatch& operator=(const InterruptWatch&) = delete;
};

// While it lives, the first interrupt, or one that came before it, is passed
// to target. Without an InterruptWatch nothing is ever passed.
class InterruptScope {
 public:
  explicit InterruptScope(InterruptTarget& target);
  ~InterruptScope();
  InterruptScope(const InterruptScope&) = delete;
  InterruptScope& operator=(const InterruptScope&) = delete;
};

struct InterruptSeen {
  int ExitCode = 0;            // 128 + the signal's number (130 for Ctrl-C); 0: none came
  const char* Name = nullptr;  // "SIGINT", "Ctrl-C", ...
};

InterruptSeen FirstInterrupt();

}  // namespace glyphwright::cli
