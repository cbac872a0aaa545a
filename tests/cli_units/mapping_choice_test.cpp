// The choice between mappings and reads: the trials' order and verdict
// against costs worked out by hand from the rule (the median cost per byte of
// each way; mappings kept unless they cost twice as much), and the plan of a
// run's windows while the choice is open.
#include "mapping_choice.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <string>
#include <vector>

namespace glyphwright::cli {
namespace {

using std::chrono::nanoseconds;

constexpr std::uint64_t kWindow = std::uint64_t{4} << 20;
constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

struct TrialCase {
  std::string Name;
  // Each way's windows in the order they come: bytes and nanoseconds.
  std::array<std::uint64_t, MappingTrials::kTrialsEach> MappedBytes;
  std::array<std::int64_t, MappingTrials::kTrialsEach> MappedTook;
  std::array<std::uint64_t, MappingTrials::kTrialsEach> ReadBytes;
  std::array<std::int64_t, MappingTrials::kTrialsEach> ReadTook;
  bool MappingsKept;
};

constexpr std::array<std::uint64_t, 4> kWindows = {kWindow, kWindow, kWindow, kWindow};

TEST(MappingTrialsTest, VerdictByMedianCostPerByte) {
  const TrialCase cases[] = {
      // 7.7 times as long mapped: a hypervisor that shadows the page tables.
      {"shadowed page tables",
       kWindows,
       {2310000, 2310000, 2310000, 2310000},
       kWindows,
       {300000, 300000, 300000, 300000},
       false},
      // Medians 275,000 against 310,000.
      {"large pages map in one fault",
       kWindows,
       {130000, 450000, 150000, 400000},
       kWindows,
       {300000, 320000, 290000, 340000},
       true},
      {"small pages, mapped 1.4 times as long",
       kWindows,
       {420000, 420000, 420000, 420000},
       kWindows,
       {300000, 300000, 300000, 300000},
       true},
      // Medians 300,000 each: the window held up moves nothing.
      {"one mapped window held up",
       kWindows,
       {300000, 300000, 9000000, 300000},
       kWindows,
       {300000, 300000, 300000, 300000},
       true},
      // Medians 700,000 against 300,000.
      {"one read window held up",
       kWindows,
       {700000, 700000, 700000, 700000},
       kWindows,
       {300000, 9000000, 300000, 300000},
       false},
      {"mapped just under twice as long",
       kWindows,
       {590000, 590000, 590000, 590000},
       kWindows,
       {300000, 300000, 300000, 300000},
       true},
      {"mapped just over twice as long",
       kWindows,
       {610000, 610000, 610000, 610000},
       kWindows,
       {300000, 300000, 300000, 300000},
       false},
      // Each mapped window takes less time than a read one, but holds a quarter of the bytes:
      // 0.19 against 0.072 ns a byte.
      {"per byte, not per window",
       {kMiB, kMiB, kMiB, kMiB},
       {200000, 200000, 200000, 200000},
       kWindows,
       {300000, 300000, 300000, 300000},
       false},
  };
  const std::vector<WindowWay> order = {WindowWay::Mapped, WindowWay::Read,   WindowWay::Read,
                                        WindowWay::Mapped, WindowWay::Mapped, WindowWay::Read,
                                        WindowWay::Read,   WindowWay::Mapped};
  for (const TrialCase& c : cases) {
    MappingTrials trials;
    std::vector<WindowWay> given;
    std::size_t mapped = 0;
    std::size_t read = 0;
    for (std::size_t window = 0; window < order.size(); ++window) {
      EXPECT_FALSE(trials.MappingsKept().has_value()) << c.Name << ", window " << window;
      const WindowWay way = trials.Next();
      given.push_back(way);
      if (way == WindowWay::Mapped) {
        ASSERT_LT(mapped, c.MappedBytes.size()) << c.Name;
        trials.Count(way, c.MappedBytes[mapped], nanoseconds(c.MappedTook[mapped]));
        ++mapped;
      } else {
        ASSERT_LT(read, c.ReadBytes.size()) << c.Name;
        trials.Count(way, c.ReadBytes[read], nanoseconds(c.ReadTook[read]));
        ++read;
      }
    }
    EXPECT_EQ(given, order) << c.Name;
    ASSERT_TRUE(trials.MappingsKept().has_value()) << c.Name;
    EXPECT_EQ(*trials.MappingsKept(), c.MappingsKept) << c.Name;
  }
}

// Windows that do not count (they waited for storage) leave the order where it
// was, and a way with all its trials gives the rest to the other.
TEST(MappingTrialsTest, TheWayThatLacksTrialsGoesNext) {
  MappingTrials trials;
  const WindowWay planned[] = {WindowWay::Mapped, WindowWay::Read, WindowWay::Read, WindowWay::Mapped};
  for (std::size_t i = 0; i < MappingTrials::kTrialsEach; ++i) {
    EXPECT_EQ(trials.Next(), planned[i]) << i;
    trials.Count(WindowWay::Mapped, kWindow, nanoseconds(100000));
  }
  for (std::size_t i = 0; i < MappingTrials::kTrialsEach; ++i) {
    EXPECT_FALSE(trials.MappingsKept().has_value());
    EXPECT_EQ(trials.Next(), WindowWay::Read) << i;
    trials.Count(WindowWay::Read, kWindow, nanoseconds(100000));
  }
  // Equal costs keep mappings; more of either way changes nothing.
  trials.Count(WindowWay::Read, kWindow, nanoseconds(100));
  trials.Count(WindowWay::Mapped, 0, nanoseconds(100));
  ASSERT_TRUE(trials.MappingsKept().has_value());
  EXPECT_TRUE(*trials.MappingsKept());
}

// The run's state: each test begins and ends with the choice open.
class WindowPlanTest : public testing::Test {
 protected:
  WindowPlanTest() { ChooseMappings(MappingChoice::Probe); }
  ~WindowPlanTest() override { ChooseMappings(MappingChoice::Probe); }
};

// A trial that counts moves the run on to the next way. (A trial that waited
// for storage does not count: one of these may, on a machine short of memory,
// and only makes the run ask for the same way again.)
constexpr int kMostTries = 100;

TEST_F(WindowPlanTest, WhileOpenWholeWindowsAreTrialsAndTheOthersRead) {
  const SliceScan whole{kWindow, 0, false};
  // A window in several slices is read, and is no trial.
  EXPECT_FALSE(WindowPlan::For(false).Maps());
  ASSERT_TRUE(MappingsAllowed());
  // The mapping could not be made, the sink stopped, a read failed, the file
  // ended short: none counts, however many.
  for (int i = 0; i < 3; ++i) {
    const WindowPlan plan = WindowPlan::For(true);
    ASSERT_TRUE(plan.Maps());
    plan.Done(kWindow, whole, false);
    plan.Done(kWindow, {kWindow, 0, true}, true);
    plan.Done(kWindow, {kWindow, 5, false}, true);
    plan.Done(kWindow, {kWindow - 1, 0, false}, true);
    EXPECT_FALSE(WindowPlan::For(false).Maps());
  }
  // A whole scan counts: then come two read windows.
  int tries = 0;
  for (WindowPlan plan = WindowPlan::For(true); plan.Maps() && tries < kMostTries;
       plan = WindowPlan::For(true)) {
    plan.Done(kWindow, whole, true);
    ++tries;
  }
  EXPECT_LT(tries, kMostTries);
}

TEST_F(WindowPlanTest, ToldChoicesHoldForEveryWindow) {
  ChooseMappings(MappingChoice::Always);
  EXPECT_TRUE(MappingsAllowed());
  EXPECT_TRUE(WindowPlan::For(true).Maps());
  EXPECT_TRUE(WindowPlan::For(false).Maps());
  ChooseMappings(MappingChoice::Never);
  EXPECT_FALSE(MappingsAllowed());
  EXPECT_FALSE(WindowPlan::For(true).Maps());
  EXPECT_FALSE(WindowPlan::For(false).Maps());
}

// Trials that cost nothing (eight that count) end the choice: the run is then
// told one way for every window, whole or not.
TEST_F(WindowPlanTest, AVerdictHoldsForTheRestOfTheRun) {
  const SliceScan whole{kWindow, 0, false};
  // Open while a window in several slices is read but a whole one may map.
  int tries = 0;
  while (MappingsAllowed() && !WindowPlan::For(false).Maps() && tries < kMostTries) {
    WindowPlan::For(true).Done(kWindow, whole, true);
    ++tries;
  }
  ASSERT_LT(tries, kMostTries);
  EXPECT_GE(tries, static_cast<int>(2 * MappingTrials::kTrialsEach));
  const bool maps = WindowPlan::For(true).Maps();
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(WindowPlan::For(true).Maps(), maps);
    EXPECT_EQ(WindowPlan::For(false).Maps(), maps);
  }
  EXPECT_EQ(MappingsAllowed(), maps);
}

}  // namespace
}  // namespace glyphwright::cli
