// Whether a file that one thread scans goes through mappings of its windows
// or is read by calls, chosen once for the run. While the choice is open, the
// first windows the run scans are the trials: scanned one way or the other
// in turn, as part of the scan itself, and timed. So nothing is scanned
// twice, and each way meets the bytes as the rest of the run will, from
// memory: a stretch timed again right after a first pass comes from the
// processor's cache, where a copy costs a fraction of what it costs from memory.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "slice_reader.h"
#include "threads.h"

namespace glyphwright::cli {

enum class WindowWay { Mapped, Read };

// The trials' sums, apart from the clock and the process (tests give them costs).
class MappingTrials {
 public:
  // Windows timed each way before the verdict.
  static constexpr std::size_t kTrialsEach = 4;
  // Mappings are kept unless they cost this many times as much as reads.
  // Within that, windows differ more than the ways do: the cache holds some
  // stretches of a file in large pages, which map in one fault, and others in
  // small ones, which a copy gets about as fast. Where a hypervisor shadows
  // the page tables, each page's first touch exits to it and a mapping costs
  // several times as much (7.7 times on one such machine).
  static constexpr double kDearMapping = 2.0;

  // The way for the next trial window: mapped, read, read, mapped, and again,
  // so that a drift in the machine's speed falls on both alike; a way that
  // has all its trials gives the rest to the other.
  WindowWay Next() const;
  // A trial window's cost. Tell none that waited for storage.
  void Count(WindowWay way, std::uint64_t bytes, std::chrono::nanoseconds took);
  // Once both ways have all their trials: whether mappings are kept, by the
  // median cost per byte of each way (one window held up by another process
  // moves neither).
  std::optional<bool> MappingsKept() const;

 private:
  struct Trials {
    std::array<double, kTrialsEach> NanosecondsPerByte{};
    std::size_t Count = 0;
  };
  std::array<Trials, 2> Ways;  // by WindowWay
  std::size_t Counted = 0;
};

// Whether Begin may set a file up for mappings: not once the run reads.
bool MappingsAllowed();

// How one slice of a file set up for mappings is scanned, and its trial.
class WindowPlan {
 public:
  // wholeWindow: the slice is all of its window. While the choice is open,
  // such a slice is a trial; one of a window in several slices is read, the
  // way that never costs several times more.
  static WindowPlan For(bool wholeWindow);

  bool Maps() const { return Way == WindowWay::Mapped; }

  // After the scan of wanted bytes: a trial's cost counts if it went the way
  // planned (mapped: the mapping was made), scanned every byte and waited
  // for no storage. The verdict, once there, holds for the rest of the run.
  void Done(std::size_t wanted, const SliceScan& scan, bool wentAsPlanned) const;

 private:
  WindowWay Way = WindowWay::Read;
  bool Trial = false;
  MonotonicClock::time_point From{};
  std::uint64_t StorageReads = 0;
};

}  // namespace glyphwright::cli
