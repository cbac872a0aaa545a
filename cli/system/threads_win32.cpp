// Threads, locks and waits over Win32: slim locks, condition variables, the
// C runtime's threads and the tick count; the processors of the affinity mask.
#include <process.h>
#include <windows.h>

#include <algorithm>
#include <bit>
#include <cstdint>

#include "threads.h"
#include "threads_system.h"

namespace glyphwright::cli {
namespace {

PSRWLOCK AsLock(void*& storage) {
  return reinterpret_cast<PSRWLOCK>(&storage);
}

PCONDITION_VARIABLE AsVariable(void*& storage) {
  return reinterpret_cast<PCONDITION_VARIABLE>(&storage);
}

static_assert(sizeof(SRWLOCK) == sizeof(void*) && sizeof(CONDITION_VARIABLE) == sizeof(void*));

unsigned __stdcall RunBody(void* body) {
  RunOwnedBody(body);
  return 0;
}

}  // namespace

MonotonicClock::time_point MonotonicClock::now() {
  return time_point(duration(static_cast<rep>(GetTickCount64())));
}

void Mutex::lock() {
  AcquireSRWLockExclusive(AsLock(Lock));
}

void Mutex::unlock() {
  ReleaseSRWLockExclusive(AsLock(Lock));
}

void ConditionVariable::notify_one() {
  WakeConditionVariable(AsVariable(Variable));
}

void ConditionVariable::notify_all() {
  WakeAllConditionVariable(AsVariable(Variable));
}

void ConditionVariable::WaitMilliseconds(std::unique_lock<Mutex>& lock, unsigned long milliseconds) {
  // A wake-up may come early or for no reason: the callers test again.
  SleepConditionVariableSRW(AsVariable(Variable), AsLock(lock.mutex()->Lock), milliseconds, 0);
}

bool StartSystemThread(void* body, void*& handle) {
  // The C runtime's own thread start, so that its per-thread state is made.
  const std::uintptr_t thread =
      _beginthreadex(nullptr, kThreadStackBytes, RunBody, body, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (thread == 0) return false;
  handle = reinterpret_cast<void*>(thread);
  return true;
}

void JoinSystemThread(void* handle) {
  WaitForSingleObject(handle, INFINITE);
  CloseHandle(handle);
}

unsigned Thread::UsableProcessors() {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0)
    return static_cast<unsigned>(std::popcount(static_cast<std::uintptr_t>(process)));
  SYSTEM_INFO info{};
  GetSystemInfo(&info);
  return std::max<unsigned>(info.dwNumberOfProcessors, 1);
}

void ShareHeapsAmongThreads() {}

}  // namespace glyphwright::cli
