// Threads, locks and waits over Win32.
#include <process.h>
#include <windows.h>

#include <cstdlib>
#include <memory>

#include "threads.h"

namespace glyphwright::cli {
namespace {

// Takes the address of the member itself: the lock's state lives inside that pointer-sized
// storage, and the pointer is never followed as one.
PSRWLOCK AsLock(void*& storage) {
  return reinterpret_cast<PSRWLOCK>(&storage);
}

PCONDITION_VARIABLE AsVariable(void*& storage) {
  return reinterpret_cast<PCONDITION_VARIABLE>(&storage);
}

static_assert(sizeof(SRWLOCK) == sizeof(void*) && sizeof(CONDITION_VARIABLE) == sizeof(void*));

// Runs on the new thread and owns the body, which is freed once it returns.
unsigned __stdcall RunBody(void* body) {
  const std::unique_ptr<std::function<void()>> owned(static_cast<std::function<void()>*>(body));
  (*owned)();
  return 0;
}

}  // namespace

MonotonicClock::time_point MonotonicClock::now() {
  // The tick count moves in steps of several milliseconds, so short waits are only roughly timed.
  return time_point(duration(static_cast<rep>(GetTickCount64())));
}

// Not recursive: a thread that locks again while holding the lock waits for itself forever.
void Mutex::lock() {
  AcquireSRWLockExclusive(AsLock(Lock));
}

void Mutex::unlock() {
  ReleaseSRWLockExclusive(AsLock(Lock));
}

bool Mutex::try_lock() {
  return TryAcquireSRWLockExclusive(AsLock(Lock)) != 0;
}

void ConditionVariable::notify_one() {
  WakeConditionVariable(AsVariable(Variable));
}

void ConditionVariable::notify_all() {
  WakeAllConditionVariable(AsVariable(Variable));
}

// The caller must hold the lock. The system releases it during the sleep and takes it again before
// returning, also after a timeout; the final 0 says it is held exclusively.
void ConditionVariable::WaitMilliseconds(std::unique_lock<Mutex>& lock, unsigned long milliseconds) {
  // A wake-up may come early or for no reason: the callers test again.
  SleepConditionVariableSRW(AsVariable(Variable), AsLock(lock.mutex()->Lock), milliseconds, 0);
}

Thread::Thread(std::function<void()> body) {
  auto owned = std::make_unique<std::function<void()>>(std::move(body));
  // The C runtime's own thread start, so that its per-thread state is made.
  const std::uintptr_t handle = _beginthreadex(nullptr, 0, RunBody, owned.get(), 0, nullptr);
  if (handle == 0) std::abort();
  // The new thread may already have freed the body by now; release only drops the pointer and does
  // not touch it.
  owned.release();  // the thread owns it now
  Handle = reinterpret_cast<void*>(handle);
}

Thread& Thread::operator=(Thread&& other) noexcept {
  // Overwriting a thread not yet joined would lose its handle, so the program ends, as with
  // std::thread.
  if (joinable()) std::abort();
  Handle = other.Handle;
  other.Handle = nullptr;
  return *this;
}

Thread::~Thread() {
  if (joinable()) std::abort();
}

void Thread::join() {
  WaitForSingleObject(Handle, INFINITE);
  CloseHandle(Handle);
  // Makes joinable() false, which the destructor and move assignment insist on.
  Handle = nullptr;
}

unsigned Thread::hardware_concurrency() {
  SYSTEM_INFO system{};
  GetSystemInfo(&system);
  return system.dwNumberOfProcessors;
}

}  // namespace glyphwright::cli
