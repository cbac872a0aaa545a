// Threads, locks, waits and a steady clock for the pipeline. On Windows they
// are the system's own (slim locks, condition variables, threads of the C
// runtime, the tick count): the compiler's std::thread and steady_clock come
// with a threads library and the exception unwinder, a third of the program.
// Elsewhere they are POSIX threads' own (a lock that spins before it sleeps;
// waits on the monotonic clock). Threads are the system's on both, since
// std::thread can only throw when one is refused.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>

#ifndef _WIN32
#include <pthread.h>
#endif

namespace glyphwright::cli {

#ifdef _WIN32

// Milliseconds since the system started.
struct MonotonicClock {
  using duration = std::chrono::milliseconds;
  using rep = duration::rep;
  using period = duration::period;
  using time_point = std::chrono::time_point<MonotonicClock>;
  static constexpr bool is_steady = true;
  static time_point now();
};

// Meets the needs of std::unique_lock and std::lock_guard.
class Mutex {
 public:
  Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void lock();
  void unlock();

 private:
  friend class ConditionVariable;
  void* Lock = nullptr;  // an SRWLOCK, which starts as all zeros
};

class ConditionVariable {
 public:
  ConditionVariable() = default;
  ConditionVariable(const ConditionVariable&) = delete;
  ConditionVariable& operator=(const ConditionVariable&) = delete;

  void notify_one();
  void notify_all();
  void wait(std::unique_lock<Mutex>& lock) { WaitMilliseconds(lock, kForever); }
  template <class Ready>
  void wait(std::unique_lock<Mutex>& lock, Ready ready) {
    while (!ready()) wait(lock);
  }
  // False when the time ran out first.
  template <class Rep, class Period, class Ready>
  bool wait_for(std::unique_lock<Mutex>& lock, std::chrono::duration<Rep, Period> time, Ready ready) {
    const auto until = MonotonicClock::now() + std::chrono::ceil<std::chrono::milliseconds>(time);
    while (!ready()) {
      const auto left = until - MonotonicClock::now();
      if (left.count() <= 0) return ready();
      WaitMilliseconds(lock, static_cast<unsigned long>(left.count()));
    }
    return true;
  }

 private:
  static constexpr unsigned long kForever = 0xFFFFFFFFu;  // INFINITE
  void WaitMilliseconds(std::unique_lock<Mutex>& lock, unsigned long milliseconds);
  void* Variable = nullptr;  // a CONDITION_VARIABLE, which starts as all zeros
};

#else

using MonotonicClock = std::chrono::steady_clock;

// A lock that spins a moment before it sleeps: the scheduler holds it for a
// few instructions at a time from many threads, and each sleep costs two
// system calls. Meets the needs of std::unique_lock and std::lock_guard.
class Mutex {
 public:
  Mutex();
  ~Mutex() { pthread_mutex_destroy(&Lock); }
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void lock() { pthread_mutex_lock(&Lock); }
  void unlock() { pthread_mutex_unlock(&Lock); }

 private:
  friend class ConditionVariable;
  pthread_mutex_t Lock;
};

class ConditionVariable {
 public:
  ConditionVariable();
  ~ConditionVariable() { pthread_cond_destroy(&Variable); }
  ConditionVariable(const ConditionVariable&) = delete;
  ConditionVariable& operator=(const ConditionVariable&) = delete;

  void notify_one() { pthread_cond_signal(&Variable); }
  void notify_all() { pthread_cond_broadcast(&Variable); }
  // A wake-up may come early or for no reason: the callers test again.
  void wait(std::unique_lock<Mutex>& lock) { pthread_cond_wait(&Variable, &lock.mutex()->Lock); }
  template <class Ready>
  void wait(std::unique_lock<Mutex>& lock, Ready ready) {
    while (!ready()) wait(lock);
  }
  // False when the time ran out first.
  template <class Rep, class Period, class Ready>
  bool wait_for(std::unique_lock<Mutex>& lock, std::chrono::duration<Rep, Period> time, Ready ready) {
    const auto until = MonotonicClock::now() + time;
    while (!ready()) {
      if (MonotonicClock::now() >= until) return ready();
      WaitUntil(lock, until);
    }
    return true;
  }

 private:
  void WaitUntil(std::unique_lock<Mutex>& lock, MonotonicClock::time_point until);
  pthread_cond_t Variable;
};

#endif

// From main, before any thread starts. glibc gives each new thread a heap of
// its own, and what a worker frees there stays for it: the first slices of a
// dense file grow their rows step by step on every worker, which left about
// 2 MiB behind on 15 workers. A few heaps shared by all threads hold that once
// each; 20,000 small files take as long (34.5 ms against 34.5 ms, medians of
// 40 alternated runs). Elsewhere the allocator has one heap: nothing to do.
void ShareHeapsAmongThreads();

// A thread that may be refused: the system's limit on threads or memory is
// met by running with fewer, not by ending the program.
class Thread {
 public:
  Thread() = default;
  Thread(Thread&& other) noexcept : Handle(other.Handle) { other.Handle = nullptr; }
  Thread& operator=(Thread&& other) noexcept;
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;
  // A thread must have been joined, as with std::thread.
  ~Thread();

  // False when the system makes no thread; the body is then not run.
  [[nodiscard]] bool Start(std::function<void()> body);
  bool joinable() const { return Handle != nullptr; }
  void join();
  // The processors this process may run on: its affinity mask and, on
  // Linux, its control group's CPU quota (cpu.max); at least 1.
  static unsigned UsableProcessors();

 private:
  void* Handle = nullptr;  // a HANDLE, or the pthread_t's place
};

}  // namespace glyphwright::cli
