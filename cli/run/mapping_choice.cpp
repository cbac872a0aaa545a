#include "mapping_choice.h"

#include <algorithm>
#include <mutex>

#include "storage_reads.h"

namespace glyphwright::cli {
namespace {

constexpr std::array<WindowWay, 4> kTrialOrder = {WindowWay::Mapped, WindowWay::Read, WindowWay::Read,
                                                  WindowWay::Mapped};

std::size_t IndexOf(WindowWay way) {
  return way == WindowWay::Mapped ? 0 : 1;
}

WindowWay OtherThan(WindowWay way) {
  return way == WindowWay::Mapped ? WindowWay::Read : WindowWay::Mapped;
}

template <std::size_t N>
double Median(std::array<double, N> values) {
  std::sort(values.begin(), values.end());
  return N % 2 == 1 ? values[N / 2] : (values[N / 2 - 1] + values[N / 2]) / 2;
}

Mutex ChoiceLock;
MappingChoice Choice = MappingChoice::Probe;  // once the trials are done, Always or Never
MappingTrials Trials;

}  // namespace

WindowWay MappingTrials::Next() const {
  const WindowWay planned = kTrialOrder[Counted % kTrialOrder.size()];
  return Ways[IndexOf(planned)].Count < kTrialsEach ? planned : OtherThan(planned);
}

void MappingTrials::Count(WindowWay way, std::uint64_t bytes, std::chrono::nanoseconds took) {
  Trials& trials = Ways[IndexOf(way)];
  if (bytes == 0 || trials.Count == kTrialsEach) return;
  trials.NanosecondsPerByte[trials.Count++] = static_cast<double>(took.count()) / static_cast<double>(bytes);
  ++Counted;
}

std::optional<bool> MappingTrials::MappingsKept() const {
  const Trials& mapped = Ways[IndexOf(WindowWay::Mapped)];
  const Trials& read = Ways[IndexOf(WindowWay::Read)];
  if (mapped.Count < kTrialsEach || read.Count < kTrialsEach) return std::nullopt;
  return Median(mapped.NanosecondsPerByte) < kDearMapping * Median(read.NanosecondsPerByte);
}

void ChooseMappings(MappingChoice choice) {
  std::lock_guard lock(ChoiceLock);
  Choice = choice;
  Trials = {};
}

bool MappingsAllowed() {
  std::lock_guard lock(ChoiceLock);
  return Choice != MappingChoice::Never;
}

WindowPlan WindowPlan::For(bool wholeWindow) {
  WindowPlan plan;
  {
    std::lock_guard lock(ChoiceLock);
    if (Choice != MappingChoice::Probe) {
      plan.Way = Choice == MappingChoice::Always ? WindowWay::Mapped : WindowWay::Read;
      return plan;
    }
    if (!wholeWindow) return plan;
    plan.Way = Trials.Next();
  }
  plan.Trial = true;
  plan.StorageReads = StorageReadsOfThisThread();
  plan.From = MonotonicClock::now();
  return plan;
}

void WindowPlan::Done(std::size_t wanted, const SliceScan& scan, bool wentAsPlanned) const {
  if (!Trial || !wentAsPlanned || scan.Stopped || scan.Error != 0 || scan.Count != wanted) return;
  const auto took = std::chrono::duration_cast<std::chrono::nanoseconds>(MonotonicClock::now() - From);
  if (StorageReadsOfThisThread() != StorageReads) return;
  std::lock_guard lock(ChoiceLock);
  if (Choice != MappingChoice::Probe) return;
  Trials.Count(Way, wanted, took);
  if (const std::optional<bool> kept = Trials.MappingsKept())
    Choice = *kept ? MappingChoice::Always : MappingChoice::Never;
}

}  // namespace glyphwright::cli
