// Threads, locks and waits over POSIX threads or Win32: a refused thread is
// an answer, not an exception.
#ifdef _WIN32
#include <process.h>
#include <windows.h>
#else
#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#endif

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "threads.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace glyphwright::cli {
namespace {

// A worker's stack: the scan keeps a block of its own there; a small one lets many threads fit.
constexpr unsigned kThreadStackBytes = 1u << 20;
#ifdef __GLIBC__
// Heaps for all threads together: fewer made 20,000 small files slower (two: 34.9 ms against 34.5).
constexpr int kSharedHeaps = 4;
#endif

void RunOwnedBody(void* body) {
  const std::unique_ptr<std::function<void()>> owned(static_cast<std::function<void()>*>(body));
  (*owned)();
}

#ifdef _WIN32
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
#else
void* RunBody(void* body) {
  RunOwnedBody(body);
  return nullptr;
}
#endif

}  // namespace

#ifdef _WIN32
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
#else
Mutex::Mutex() {
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_ADAPTIVE_NP);
  pthread_mutex_init(&Lock, &attributes);
  pthread_mutexattr_destroy(&attributes);
}

ConditionVariable::ConditionVariable() {
  pthread_condattr_t attributes;
  pthread_condattr_init(&attributes);
  pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
  pthread_cond_init(&Variable, &attributes);
  pthread_condattr_destroy(&attributes);
}

void ConditionVariable::WaitUntil(std::unique_lock<Mutex>& lock, MonotonicClock::time_point until) {
  // steady_clock is CLOCK_MONOTONIC on Linux, the clock the variable waits on.
  const auto since = until.time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
  timespec deadline{};
  deadline.tv_sec = static_cast<time_t>(seconds.count());
  deadline.tv_nsec =
      static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds).count());
  pthread_cond_timedwait(&Variable, &lock.mutex()->Lock, &deadline);
}
#endif

void ShareHeapsAmongThreads() {
#ifdef __GLIBC__
  mallopt(M_ARENA_MAX, kSharedHeaps);
#endif
}

bool Thread::Start(std::function<void()> body) {
  if (joinable()) std::abort();
  auto owned = std::make_unique<std::function<void()>>(std::move(body));
#ifdef _WIN32
  // The C runtime's own thread start, so that its per-thread state is made.
  const std::uintptr_t handle = _beginthreadex(nullptr, kThreadStackBytes, RunBody, owned.get(),
                                               STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (handle == 0) return false;
  Handle = reinterpret_cast<void*>(handle);
#else
  auto thread = std::make_unique<pthread_t>();
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return false;
  pthread_attr_setstacksize(&attributes, kThreadStackBytes);
  const int error = pthread_create(thread.get(), &attributes, RunBody, owned.get());
  pthread_attr_destroy(&attributes);
  if (error != 0) return false;
  Handle = thread.release();
#endif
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
#ifdef _WIN32
  WaitForSingleObject(Handle, INFINITE);
  CloseHandle(Handle);
#else
  const std::unique_ptr<pthread_t> thread(static_cast<pthread_t*>(Handle));
  pthread_join(*thread, nullptr);
#endif
  Handle = nullptr;
}

#ifndef _WIN32
namespace {

// The quota of cpu.max ("max 100000", or "150000 100000": one and a half
// processors, rounded up); 0 where it sets none.
unsigned QuotaProcessors(const std::string& file) {
  std::FILE* text = std::fopen(file.c_str(), "r");
  if (text == nullptr) return 0;
  char quota[32] = {};
  unsigned long long period = 0;
  const int read = std::fscanf(text, "%31s %llu", quota, &period);
  std::fclose(text);
  if (read != 2 || period == 0 || std::strcmp(quota, "max") == 0) return 0;
  const unsigned long long allowed = std::strtoull(quota, nullptr, 10);
  return static_cast<unsigned>(std::max(1ull, (allowed + period - 1) / period));
}

// The tightest quota of the process's control group and those above it (cgroup v2).
unsigned ControlGroupProcessors() {
  std::FILE* groups = std::fopen("/proc/self/cgroup", "r");
  if (groups == nullptr) return 0;
  char line[4096] = {};
  std::string path;
  while (std::fgets(line, sizeof line, groups) != nullptr) {
    const std::string_view entry = line;
    if (entry.rfind("0::", 0) == 0) {
      path = std::string(entry.substr(3));
      while (!path.empty() && (path.back() == '\n' || path.back() == '/')) path.pop_back();
    }
  }
  std::fclose(groups);
  unsigned tightest = 0;
  for (;;) {
    const unsigned quota = QuotaProcessors("/sys/fs/cgroup" + path + "/cpu.max");
    if (quota != 0 && (tightest == 0 || quota < tightest)) tightest = quota;
    if (path.empty()) break;
    path.erase(path.rfind('/'));
  }
  return tightest;
}

}  // namespace
#endif

unsigned Thread::UsableProcessors() {
#ifdef _WIN32
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0)
    return static_cast<unsigned>(std::popcount(static_cast<std::uintptr_t>(process)));
  SYSTEM_INFO info{};
  GetSystemInfo(&info);
  return std::max<unsigned>(info.dwNumberOfProcessors, 1);
#else
  unsigned usable = std::max(std::thread::hardware_concurrency(), 1u);
  cpu_set_t mask;
  CPU_ZERO(&mask);
  if (sched_getaffinity(0, sizeof mask, &mask) == 0 && CPU_COUNT(&mask) > 0)
    usable = static_cast<unsigned>(CPU_COUNT(&mask));
  const unsigned quota = ControlGroupProcessors();
  return quota != 0 ? std::min(usable, quota) : usable;
#endif
}

}  // namespace glyphwright::cli
