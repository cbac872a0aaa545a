// What a dry run keeps of a file's changes for its later sights: every offset
// back as given, however far apart, and a later sight's merged among them.
#include "dry_run_sights.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace glyphwright::cli {
namespace {

std::vector<ByteChange> ChangesAt(const std::vector<std::uint64_t>& offsets) {
  std::vector<ByteChange> changes;
  for (const std::uint64_t offset : offsets) changes.push_back({offset, 0, 1});
  return changes;
}

TEST(DryRunSights, GiveBackEveryOffsetOfEarlierSights) {
  // Steps of one byte and of several, at each group's edge, and past 4 GiB.
  const std::vector<std::uint64_t> first = {
      0, 1, 128, 255, 16511, 16512, (std::uint64_t{1} << 35) + 5, (std::uint64_t{1} << 63) + 7};
  const FileIdentity file{1, 2};
  DryRunSights sights;
  sights.Keep(file, ChangesAt({first.begin(), first.begin() + 4}));
  sights.Keep(file, ChangesAt({first.begin() + 4, first.end()}));
  std::vector<std::uint64_t> got;
  EXPECT_TRUE(sights.Earlier(file, got));
  EXPECT_EQ(got, first);

  // A later sight's changes fall among them.
  sights.Keep(file, ChangesAt({2, 200, std::uint64_t{1} << 40}));
  EXPECT_TRUE(sights.Earlier(file, got));
  const std::vector<std::uint64_t> merged = {0,
                                             1,
                                             2,
                                             128,
                                             200,
                                             255,
                                             16511,
                                             16512,
                                             (std::uint64_t{1} << 35) + 5,
                                             std::uint64_t{1} << 40,
                                             (std::uint64_t{1} << 63) + 7};
  EXPECT_EQ(got, merged);
}

}  // namespace
}  // namespace glyphwright::cli
