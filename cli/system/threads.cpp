// Threads: a refused thread is an answer, not an exception. The system's
// threads, locks and waits are in threads_posix.cpp and threads_win32.cpp.
#include "threads.h"

#include <cstdlib>
#include <memory>

#include "threads_system.h"

namespace glyphwright::cli {

void RunOwnedBody(void* body) {
  const std::unique_ptr<std::function<void()>> owned(static_cast<std::function<void()>*>(body));
  (*owned)();
}

bool Thread::Start(std::function<void()> body) {
  if (joinable()) std::abort();
  auto owned = std::make_unique<std::function<void()>>(std::move(body));
  if (!StartSystemThread(owned.get(), Handle)) return false;
  owned.release();  // the thread owns it now
  return true;
}

Thread& Thread::operator=(Thread&& other) noexcept {
  if (joinable()) std::abort();
  Handle = other.Handle;
  other.Handle = nullptr;
  return *this;
}

Thread::~Thread() {
  if (joinable()) std::abort();
}

void Thread::join() {
  JoinSystemThread(Handle);
  Handle = nullptr;
}

}  // namespace glyphwright::cli
