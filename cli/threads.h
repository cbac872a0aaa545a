// Threads, locks, waits and a steady clock for the pipeline. On Windows they
// are the system's own (slim locks, condition variables, threads of the C
// runtime, the tick count): the compiler's std::thread and steady_clock come
// with a threads library and the exception unwinder, a third of the program.
// Elsewhere they are std's.
#pragma once

#include <chrono>
#include <mutex>

#ifdef _WIN32
#include <functional>
#else
#include <condition_variable>
#include <thread>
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
  bool try_lock();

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

class Thread {
 public:
  Thread() = default;
  // Ends the program when no thread can be made, as an unhandled std::thread failure would.
  explicit Thread(std::function<void()> body);
  Thread(Thread&& other) noexcept : Handle(other.Handle) { other.Handle = nullptr; }
  Thread& operator=(Thread&& other) noexcept;
  // A thread must have been joined, as with std::thread.
  ~Thread();

  bool joinable() const { return Handle != nullptr; }
  void join();
  static unsigned hardware_concurrency();

 private:
  void* Handle = nullptr;
};

#else

using MonotonicClock = std::chrono::steady_clock;
using Mutex = std::mutex;
using ConditionVariable = std::condition_variable;
using Thread = std::thread;

#endif

}  // namespace glyphwright::cli
