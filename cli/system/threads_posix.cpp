// Threads, locks and waits over POSIX threads; the processors usable from the
// affinity mask and the control group's CPU quota.
#include <pthread.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <sched.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "threads.h"
#include "threads_system.h"

namespace glyphwright::cli {
namespace {

void* RunBody(void* body) {
  RunOwnedBody(body);
  return nullptr;
}

// The quota of cpu.max ("max 100000", or "150000 100000": one and a half
// processors, rounded up); 0 where it sets none.
unsigned QuotaProcessors(const std::string& file) {
  std::FILE* text = std::fopen(file.c_str(), "r");
  if (text == nullptr) return 0;
  unsigned long long allowed = 0;
  unsigned long long period = 0;
  // "max" is no number: no quota.
  const int read = std::fscanf(text, "%llu %llu", &allowed, &period);
  std::fclose(text);
  if (read != 2 || period == 0) return 0;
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

bool StartSystemThread(void* body, void*& handle) {
  auto thread = std::make_unique<pthread_t>();
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return false;
  pthread_attr_setstacksize(&attributes, kThreadStackBytes);
  const int error = pthread_create(thread.get(), &attributes, RunBody, body);
  pthread_attr_destroy(&attributes);
  if (error != 0) return false;
  handle = thread.release();
  return true;
}

void JoinSystemThread(void* handle) {
  const std::unique_ptr<pthread_t> thread(static_cast<pthread_t*>(handle));
  pthread_join(*thread, nullptr);
}

unsigned Thread::UsableProcessors() {
  unsigned usable = std::max(std::thread::hardware_concurrency(), 1u);
  cpu_set_t mask;
  CPU_ZERO(&mask);
  if (sched_getaffinity(0, sizeof mask, &mask) == 0 && CPU_COUNT(&mask) > 0)
    usable = static_cast<unsigned>(CPU_COUNT(&mask));
  const unsigned quota = ControlGroupProcessors();
  return quota != 0 ? std::min(usable, quota) : usable;
}

void ShareHeapsAmongThreads() {
#ifdef __GLIBC__
  // Fewer made 20,000 small files slower (two: 34.9 ms against 34.5).
  constexpr int kSharedHeaps = 4;
  mallopt(M_ARENA_MAX, kSharedHeaps);
#endif
}

}  // namespace glyphwright::cli
