// The scheduler driven by fake files with random delays: what it prints, in
// what order, and how much it holds, against a plan of the files made apart.
#include "scheduler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace glyphwright::cli {
namespace {

// What a fake file is and does, decided before the run.
struct FilePlan {
  std::size_t Units = 1;
  bool OpenFails = false;
  std::size_t EndsInScanAt = SIZE_MAX;    // a unit whose scan ends the file (a short read)
  std::size_t EndsInCommitAt = SIZE_MAX;  // a unit whose commit ends it (a failed write)
  std::size_t RowBytes = 16;              // of each unit
  int Identity = -1;                      // with the same number: the same file met again
  int DelayMicroseconds = 0;              // most, per call
};

// The units each file prints, from the plan alone.
std::vector<std::string> ExpectedUnits(const std::vector<FilePlan>& plans) {
  std::vector<std::string> expected;
  for (std::size_t file = 0; file < plans.size(); ++file) {
    const FilePlan& plan = plans[file];
    const std::size_t last =
        plan.OpenFails ? 0 : std::min({plan.Units - 1, plan.EndsInScanAt, plan.EndsInCommitAt});
    for (std::size_t unit = 0; unit <= last; ++unit)
      expected.push_back(std::to_string(file) + "." + std::to_string(unit));
  }
  return expected;
}

// What the run did that the plan does not foresee: bounds it must keep, sights that overlapped.
struct Observed {
  std::mutex Lock;
  std::size_t UnitsAlive = 0;  // begun (opened or scanning) and neither printed nor dropped
  std::size_t MostUnitsAlive = 0;
  std::size_t BytesHeld = 0;  // scanned and not yet printed (nor dropped)
  std::size_t MostBytesHeld = 0;
  std::vector<int> SightBusy;                 // per identity: a sight between Start and Finish
  std::vector<std::size_t> LastSightStarted;  // per identity: the file, +1
  std::vector<std::string> Faults;
  std::size_t Opening = 0;  // in Open now
  std::size_t MostOpening = 0;
  std::size_t FilesOpen = 0;  // between Open and Finish: holding handles
  std::size_t MostFilesOpen = 0;
  std::size_t FilesOpened = 0;

  void FileOpen(int change) {
    std::lock_guard lock(Lock);
    FilesOpen = static_cast<std::size_t>(static_cast<long>(FilesOpen) + change);
    MostFilesOpen = std::max(MostFilesOpen, FilesOpen);
    if (change > 0) ++FilesOpened;
  }

  void Opens(int change) {
    std::lock_guard lock(Lock);
    Opening = static_cast<std::size_t>(static_cast<long>(Opening) + change);
    MostOpening = std::max(MostOpening, Opening);
  }
  void Alive(int change) {
    std::lock_guard lock(Lock);
    UnitsAlive = static_cast<std::size_t>(static_cast<long>(UnitsAlive) + change);
    MostUnitsAlive = std::max(MostUnitsAlive, UnitsAlive);
  }
  void Held(long change) {
    std::lock_guard lock(Lock);
    BytesHeld = static_cast<std::size_t>(static_cast<long>(BytesHeld) + change);
    MostBytesHeld = std::max(MostBytesHeld, BytesHeld);
  }
  void Fault(std::string what) {
    std::lock_guard lock(Lock);
    Faults.push_back(std::move(what));
  }
};

// A delay of its own for each call: the scans of one file's units run at once.
void Pause(int most, std::size_t file, std::size_t call) {
  if (most == 0) return;
  std::minstd_rand random(static_cast<unsigned>(file * 7919 + call + 1));
  const int wait = std::uniform_int_distribution<int>(0, most)(random);
  if (wait > most / 2) std::this_thread::sleep_for(std::chrono::microseconds(wait));
}

class FakeFile final : public ScheduledFile {
 public:
  FakeFile(std::size_t number, const FilePlan& plan, Observed& observed)
      : Number(number), Plan(plan), Seen(observed) {}

  bool Open(SliceOutput& out, Opening& opening) override {
    Seen.Alive(+1);
    Seen.FileOpen(+1);
    Seen.Opens(+1);
    Pause(Plan.DelayMicroseconds, Number, 0);
    Seen.Opens(-1);
    if (Plan.OpenFails) {
      Rows(0, out);
      Seen.Held(static_cast<long>(out.Rows.Size()));
      return false;
    }
    opening.Units = Plan.Units;
    opening.HasIdentity = Plan.Identity >= 0;
    opening.Identity = {1, static_cast<std::uint64_t>(std::max(Plan.Identity, 0))};
    return true;
  }

  void Start() override {
    if (Plan.Identity < 0) return;
    std::lock_guard lock(Seen.Lock);
    const auto id = static_cast<std::size_t>(Plan.Identity);
    if (Seen.SightBusy[id] != 0)
      Seen.Faults.push_back("file " + std::to_string(Number) + " began during another sight");
    if (Seen.LastSightStarted[id] > Number)
      Seen.Faults.push_back("file " + std::to_string(Number) + " began after a later sight");
    Seen.SightBusy[id] = 1;
    Seen.LastSightStarted[id] = Number + 1;
  }

  void Scan(std::size_t unit, SliceOutput& out, const std::atomic<bool>&, std::size_t) override {
    if (unit != 0) Seen.Alive(+1);
    Pause(Plan.DelayMicroseconds, Number, unit + 1);
    Rows(unit, out);
    if (unit == Plan.EndsInScanAt) out.EndsFile = true;
    // Beyond the end, the scheduler drops the unit as its scan returns.
    if (unit > std::min(Plan.EndsInScanAt, Plan.EndsInCommitAt)) {
      Seen.Alive(-1);
    } else {
      Seen.Held(static_cast<long>(out.Rows.Size()));
    }
  }

  void Commit(SliceOutput& out) override {
    // Slow commits: scans run ahead of them, and what they hold must stay in the window's bounds.
    Pause(Plan.DelayMicroseconds, Number, Committed + 1000);
    if (Plan.OpenFails) return;
    if (Committed == Plan.EndsInCommitAt) out.EndsFile = true;
    ++Committed;
  }

  void Finish(SliceOutput&) override {
    Seen.FileOpen(-1);
    if (Plan.Identity < 0 || Plan.OpenFails) return;
    std::lock_guard lock(Seen.Lock);
    Seen.SightBusy[static_cast<std::size_t>(Plan.Identity)] = 0;
  }

  const std::size_t Number;

 private:
  // The unit's name, then filler up to its size.
  void Rows(std::size_t unit, SliceOutput& out) const {
    const std::string name = std::to_string(Number) + "." + std::to_string(unit);
    out.Rows.Append(name + '\n');
    if (Plan.RowBytes > name.size() + 1) out.Rows.Append(std::string(Plan.RowBytes - name.size() - 1, '.'));
  }

  const FilePlan& Plan;
  Observed& Seen;
  std::size_t Committed = 0;  // commits run in unit order, one at a time
};

class FakeSource final : public FileSource {
 public:
  FakeSource(const std::vector<FilePlan>& plans, Observed& observed) : Plans(plans), Seen(observed) {}
  std::shared_ptr<ScheduledFile> Next() override {
    if (Listed == Plans.size()) return nullptr;
    const std::size_t number = Listed++;
    return std::make_shared<FakeFile>(number, Plans[number], Seen);
  }

 private:
  const std::vector<FilePlan>& Plans;
  Observed& Seen;
  std::size_t Listed = 0;
};

class RecordingPrinter final : public SchedulePrinter {
 public:
  RecordingPrinter(Observed& observed, std::size_t stopAfter) : Seen(observed), StopAfter(stopAfter) {}

  PrintVerdict Print(ScheduledFile&, const SliceOutput& out) override {
    if (PrintDelayMicroseconds != 0) {
      const int wait = std::uniform_int_distribution<int>(0, PrintDelayMicroseconds)(PrintRandom);
      std::this_thread::sleep_for(std::chrono::microseconds(wait));
    }
    const std::string_view rows = out.Rows.View();
    Printed.emplace_back(rows.substr(0, rows.find('\n')));
    Seen.Held(-static_cast<long>(rows.size()));
    Seen.Alive(-1);
    if (Printed.size() == StopAfter && OnStop) OnStop();
    return Printed.size() == StopAfter && !OnStop ? Verdict : PrintVerdict::GoOn;
  }
  PrintVerdict FileDone(ScheduledFile& file, const ScheduleProgress&) override {
    ++Done;
    FilesDone.push_back(static_cast<FakeFile&>(file).Number);
    return PrintVerdict::GoOn;
  }
  PrintVerdict Pause(const ScheduleProgress&) override { return PrintVerdict::GoOn; }

  std::vector<std::string> Printed;
  std::size_t Done = 0;
  std::vector<std::size_t> FilesDone;
  // What it says once StopAfter units are printed, or instead of a verdict.
  PrintVerdict Verdict = PrintVerdict::StopAll;
  std::function<void()> OnStop;
  int PrintDelayMicroseconds = 0;  // most, per unit
  std::minstd_rand PrintRandom{7};

 private:
  Observed& Seen;
  const std::size_t StopAfter;
};

std::vector<FilePlan> RandomPlans(unsigned seed, std::size_t count, int identities) {
  std::minstd_rand random(seed);
  const auto below = [&random](std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
  };
  std::vector<FilePlan> plans(count);
  for (FilePlan& plan : plans) {
    plan.Units = below(4) == 0 ? 1 + below(40) : 1;
    plan.OpenFails = below(12) == 0;
    if (below(8) == 0) plan.EndsInScanAt = below(plan.Units);
    if (below(8) == 0) plan.EndsInCommitAt = below(plan.Units);
    plan.RowBytes = below(6) == 0 ? 1000 + below(12000) : 8 + below(200);
    if (identities > 0 && below(3) == 0)
      plan.Identity = static_cast<int>(below(static_cast<std::size_t>(identities)));
    plan.DelayMicroseconds = below(3) == 0 ? 300 : 20;
  }
  return plans;
}

// The rows a window may hold at most, whatever the interleaving: the unit
// that crosses its bound, one in flight on each worker that may hold more
// than it was counted at, and the head's own few beyond it (those the
// printer has taken out among them).
std::size_t MostBytesHeld(const ScheduleLimits& limits, std::size_t threads, std::size_t largestUnit) {
  const std::size_t headUnits = threads + 1;
  return limits.WindowBytes + (1 + threads + headUnits) * largestUnit;
}

struct RunOf {
  std::size_t Threads;
  bool OneSight;
  unsigned Seed;
  std::size_t MostBeginning = 0;
};

class SchedulerTest : public ::testing::TestWithParam<RunOf> {};

TEST_P(SchedulerTest, PrintsEachFilesUnitsInOrderWithinItsBounds) {
  const RunOf run = GetParam();
  constexpr int kIdentities = 5;
  const std::vector<FilePlan> plans = RandomPlans(run.Seed, 300, run.OneSight ? kIdentities : 0);
  Observed observed;
  observed.SightBusy.assign(kIdentities, 0);
  observed.LastSightStarted.assign(kIdentities, 0);
  ScheduleLimits limits;
  limits.Checks = true;
  limits.Threads = run.Threads;
  limits.WindowBytes = 32 << 10;
  limits.WindowUnits = 200;  // many: the bytes must bound it
  limits.ListAhead = 24;
  limits.OpenBatch = run.OneSight ? 1 : 3;
  limits.OneSightAtATime = run.OneSight;
  limits.MostBeginning = run.MostBeginning;
  FakeSource source(plans, observed);
  RecordingPrinter printer(observed, SIZE_MAX);
  const ScheduleResult result = RunSchedule(limits, source, printer);

  EXPECT_EQ(printer.Printed, ExpectedUnits(plans));
  EXPECT_EQ(printer.Done, plans.size());
  EXPECT_EQ(result.NotBegun, 0u);
  EXPECT_EQ(observed.Faults, std::vector<std::string>());
  // The window, what workers took as it filled, and what the head may take
  // beyond it: its few units, those the printer has taken out among them.
  const std::size_t headUnits = run.Threads + 1;
  EXPECT_LE(observed.MostUnitsAlive, limits.WindowUnits + headUnits + run.Threads * limits.OpenBatch);
  const std::size_t largestUnit = 13000;
  EXPECT_LE(observed.MostBytesHeld, MostBytesHeld(limits, run.Threads, largestUnit));
  EXPECT_EQ(observed.UnitsAlive, 0u);
  if (run.MostBeginning != 0) {
    EXPECT_LE(observed.MostOpening, run.MostBeginning);
  }
}

INSTANTIATE_TEST_SUITE_P(Runs, SchedulerTest,
                         ::testing::Values(RunOf{1, false, 1}, RunOf{1, true, 2}, RunOf{2, false, 3},
                                           RunOf{3, true, 4}, RunOf{8, false, 5}, RunOf{8, true, 6},
                                           RunOf{16, true, 7}, RunOf{8, false, 8, 2}, RunOf{16, true, 9, 3},
                                           RunOf{16, false, 10, 1}));

TEST(SchedulerBounds, ScansAheadOfSlowCommitsStayInTheWindow) {
  // Big files in many units whose commits are slow (a rewrite's stores): fast
  // scans must not pile up behind them beyond the window's bytes.
  std::vector<FilePlan> plans(6);
  for (FilePlan& plan : plans) {
    plan.Units = 120;
    plan.RowBytes = 8000;
    plan.DelayMicroseconds = 400;
  }
  for (const std::size_t threads : {1u, 8u}) {
    Observed observed;
    ScheduleLimits limits;
    limits.Checks = true;
    limits.Threads = threads;
    limits.WindowBytes = 64 << 10;
    limits.WindowUnits = 1000;
    FakeSource source(plans, observed);
    RecordingPrinter printer(observed, SIZE_MAX);
    RunSchedule(limits, source, printer);
    EXPECT_EQ(printer.Printed, ExpectedUnits(plans)) << threads << " threads";
    EXPECT_LE(observed.MostBytesHeld, MostBytesHeld(limits, threads, 8000)) << threads << " threads";
  }
}

TEST(SchedulerBounds, ScansInFlightAndUnitsBeingPrintedCountInTheWindow) {
  // Big files of even units, scanned fast and printed slowly: the window is
  // full the whole run, and the head takes its few units beyond it.
  constexpr std::size_t kRowBytes = 8000;
  std::vector<FilePlan> plans(3);
  for (FilePlan& plan : plans) {
    plan.Units = 150;
    plan.RowBytes = kRowBytes;
    plan.DelayMicroseconds = 40;
  }
  for (const std::size_t threads : {2u, 8u}) {
    Observed observed;
    ScheduleLimits limits;
    limits.Checks = true;
    limits.Threads = threads;
    limits.WindowBytes = 8 * kRowBytes;
    limits.WindowUnits = 1000;
    FakeSource source(plans, observed);
    RecordingPrinter printer(observed, SIZE_MAX);
    printer.PrintDelayMicroseconds = 300;
    RunSchedule(limits, source, printer);
    EXPECT_EQ(printer.Printed, ExpectedUnits(plans)) << threads << " threads";
    // Units not yet printed, in flight or printing: those the window holds
    // (counted at what the file's last unit held, so one more crosses it),
    // the head's few beyond it, and, as a file begins, one on each worker
    // before any of its units has told its size.
    const std::size_t headUnits = threads + 1;
    EXPECT_LE(observed.MostUnitsAlive, limits.WindowBytes / kRowBytes + 1 + headUnits + threads)
        << threads << " threads";
  }
}

TEST(SchedulerStop, NothingPrintsAfterTheUnitThatStopsTheRun) {
  for (const std::size_t threads : {1u, 6u}) {
    const std::vector<FilePlan> plans = RandomPlans(11, 120, 0);
    Observed observed;
    ScheduleLimits limits;
    limits.Checks = true;
    limits.Threads = threads;
    limits.WindowUnits = 16;
    FakeSource source(plans, observed);
    const std::vector<std::string> expected = ExpectedUnits(plans);
    const std::size_t stopAfter = expected.size() / 3;
    RecordingPrinter printer(observed, stopAfter);
    RunSchedule(limits, source, printer);
    EXPECT_EQ(printer.Printed, std::vector<std::string>(expected.begin(), expected.begin() + stopAfter))
        << threads << " threads";
  }
}

}  // namespace
}  // namespace glyphwright::cli

namespace glyphwright::cli {
namespace {

// The units of the files given, whole, in order.
std::vector<std::string> UnitsOfFiles(const std::vector<FilePlan>& plans,
                                      const std::vector<std::size_t>& files) {
  std::vector<std::string> units;
  const std::vector<std::string> all = ExpectedUnits(plans);
  for (const std::size_t file : files) {
    const std::string prefix = std::to_string(file) + ".";
    for (const std::string& unit : all)
      if (unit.compare(0, prefix.size(), prefix) == 0) units.push_back(unit);
  }
  return units;
}

// An interrupt from another thread once 40 units are printed, while the
// workers go on: the files begun are finished and printed whole, in order,
// and no other is begun.
// The limits of the runs stopped part way: a small window and list, so that
// the stop lands while many files are still to come.
ScheduleLimits StoppedRunLimits(std::size_t threads, bool oneSight) {
  ScheduleLimits limits;
  limits.Checks = true;
  limits.Threads = threads;
  limits.WindowUnits = 64;
  limits.ListAhead = 32;
  limits.OneSightAtATime = oneSight;
  return limits;
}

// Files done are the first ones of the list, each printed whole, and every
// file opened was finished and printed: none was begun and dropped.
void ExpectFirstFilesWhole(const std::vector<FilePlan>& plans, const RecordingPrinter& printer,
                           const Observed& observed, const std::string& label) {
  std::vector<std::size_t> first(printer.FilesDone.size());
  for (std::size_t i = 0; i < first.size(); ++i) first[i] = i;
  EXPECT_EQ(printer.FilesDone, first) << label;
  EXPECT_EQ(printer.Printed, UnitsOfFiles(plans, printer.FilesDone)) << label;
  EXPECT_EQ(observed.FilesOpened, printer.FilesDone.size()) << label;
  EXPECT_EQ(observed.FilesOpen, 0u) << label;
  EXPECT_EQ(observed.Faults, std::vector<std::string>()) << label;
}

TEST(SchedulerEndEarly, FinishesTheFilesBegunAndBeginsNoOther) {
  for (const bool oneSight : {false, true}) {
    for (const std::size_t threads : {1u, 4u, 12u}) {
      const std::vector<FilePlan> plans =
          RandomPlans(21 + static_cast<unsigned>(threads), 400, oneSight ? 5 : 0);
      Observed observed;
      observed.SightBusy.assign(5, 0);
      observed.LastSightStarted.assign(5, 0);
      ScheduleLimits limits = StoppedRunLimits(threads, oneSight);
      limits.OpenBatch = oneSight ? 1 : 3;
      FakeSource source(plans, observed);
      RecordingPrinter printer(observed, 40);
      Schedule schedule(limits, source, printer);
      // From another thread, while the printer waits for it: the workers go on meanwhile.
      printer.OnStop = [&] { std::thread([&] { schedule.EndEarly(PrintVerdict::NoNewFiles); }).join(); };
      const ScheduleResult result = schedule.Run();
      const std::string label = std::to_string(threads) + " threads, one sight " + std::to_string(oneSight);

      ExpectFirstFilesWhole(plans, printer, observed, label);
      EXPECT_LT(printer.FilesDone.size(), plans.size()) << label;
      // The rest of the list is not read to count it: at most what was listed.
      EXPECT_LE(result.NotBegun + printer.FilesDone.size(), plans.size()) << label;
    }
  }
}

// The printer's own "no new files" (an output that failed under a rewrite):
// the files begun are finished and printed whole, and every other file of
// the list, listed yet or not, is counted as not begun.
TEST(SchedulerNoNewFiles, FinishesTheFilesBegunAndCountsTheRest) {
  for (const bool oneSight : {false, true}) {
    for (const std::size_t threads : {1u, 4u, 12u}) {
      const std::vector<FilePlan> plans =
          RandomPlans(41 + static_cast<unsigned>(threads), 300, oneSight ? 5 : 0);
      Observed observed;
      observed.SightBusy.assign(5, 0);
      observed.LastSightStarted.assign(5, 0);
      FakeSource source(plans, observed);
      RecordingPrinter printer(observed, 40);
      printer.Verdict = PrintVerdict::NoNewFiles;
      const ScheduleResult result = RunSchedule(StoppedRunLimits(threads, oneSight), source, printer);
      const std::string label = std::to_string(threads) + " threads, one sight " + std::to_string(oneSight);

      ExpectFirstFilesWhole(plans, printer, observed, label);
      EXPECT_EQ(result.NotBegun + printer.FilesDone.size(), plans.size()) << label;
    }
  }
}

TEST(SchedulerEndEarly, BeforeTheRunBeginsNothing) {
  const std::vector<FilePlan> plans = RandomPlans(31, 50, 0);
  for (const std::size_t threads : {1u, 4u}) {
    Observed observed;
    ScheduleLimits limits;
    limits.Checks = true;
    limits.Threads = threads;
    FakeSource source(plans, observed);
    RecordingPrinter printer(observed, SIZE_MAX);
    Schedule schedule(limits, source, printer);
    schedule.EndEarly(PrintVerdict::NoNewFiles);
    schedule.Run();
    EXPECT_EQ(printer.Printed, std::vector<std::string>()) << threads << " threads";
    EXPECT_EQ(observed.FilesOpened, 0u) << threads << " threads";
  }
}

TEST(SchedulerBounds, FilesOpenAtOnceStayWithinTheirBound) {
  for (const bool oneSight : {false, true}) {
    for (const std::size_t mostOpen : {1u, 3u, 10u}) {
      const std::vector<FilePlan> plans =
          RandomPlans(41 + static_cast<unsigned>(mostOpen), 300, oneSight ? 5 : 0);
      Observed observed;
      observed.SightBusy.assign(5, 0);
      observed.LastSightStarted.assign(5, 0);
      ScheduleLimits limits;
      limits.Checks = true;
      limits.Threads = 8;
      limits.OpenBatch = oneSight ? 1 : 4;
      limits.OneSightAtATime = oneSight;
      limits.MostOpen = mostOpen;
      FakeSource source(plans, observed);
      RecordingPrinter printer(observed, SIZE_MAX);
      RunSchedule(limits, source, printer);
      const std::string label = std::to_string(mostOpen) + " open, one sight " + std::to_string(oneSight);
      EXPECT_EQ(printer.Printed, ExpectedUnits(plans)) << label;
      EXPECT_LE(observed.MostFilesOpen, mostOpen) << label;
      EXPECT_EQ(observed.Faults, std::vector<std::string>()) << label;
    }
  }
}

}  // namespace
}  // namespace glyphwright::cli
