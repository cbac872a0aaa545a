// What a dry run keeps of a file's changes for its later sights: every offset
// back as given, however far apart, a later sight's merged among them, and a
// slice's offsets found from anywhere in the list.
#include "dry_run_sights.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace glyphwright::cli {
namespace {

ChangedOffsets ChangesAt(const std::vector<std::uint64_t>& offsets) {
  ChangedOffsets changes;
  for (const std::uint64_t offset : offsets) changes.Append(offset);
  return changes;
}

std::vector<std::uint64_t> OffsetsFrom(const ChangedOffsets& offsets, std::uint64_t from) {
  std::vector<std::uint64_t> got;
  ChangedOffsets::Cursor cursor = offsets.From(from);
  for (std::uint64_t offset = 0; cursor.Next(offset);) got.push_back(offset);
  return got;
}

std::vector<std::uint64_t> Earlier(DryRunSights& sights, const FileIdentity& file) {
  ChangedOffsets offsets;
  EXPECT_TRUE(sights.Earlier(file, offsets));
  return OffsetsFrom(offsets, 0);
}

TEST(DryRunSights, GiveBackEveryOffsetOfEarlierSights) {
  // Steps of one byte and of several, at each group's edge, and past 4 GiB.
  const std::vector<std::uint64_t> first = {
      0, 1, 63, 64, 128, 255, 16511, 16512, (std::uint64_t{1} << 35) + 5, (std::uint64_t{1} << 63) + 7};
  const FileIdentity file{1, 2};
  DryRunSights sights;
  sights.Keep(file, ChangesAt({first.begin(), first.begin() + 4}));
  sights.Keep(file, ChangesAt({first.begin() + 4, first.end()}));
  EXPECT_EQ(Earlier(sights, file), first);

  // A later sight's changes fall among them.
  sights.Keep(file, ChangesAt({2, 200, std::uint64_t{1} << 40}));
  const std::vector<std::uint64_t> merged = {0,
                                             1,
                                             2,
                                             63,
                                             64,
                                             128,
                                             200,
                                             255,
                                             16511,
                                             16512,
                                             (std::uint64_t{1} << 35) + 5,
                                             std::uint64_t{1} << 40,
                                             (std::uint64_t{1} << 63) + 7};
  EXPECT_EQ(Earlier(sights, file), merged);
  // Another file has none.
  EXPECT_EQ(Earlier(sights, FileIdentity{1, 3}), std::vector<std::uint64_t>());
}

TEST(DryRunSights, KeepEvenlySpacedRecordsInAFewBytes) {
  // A dense file's records, one every 64 bytes, then a later sight's halfway between them.
  constexpr std::uint64_t kRecords = 1 << 19;
  constexpr std::uint64_t kApart = 64;
  std::vector<std::uint64_t> first;
  std::vector<std::uint64_t> later;
  for (std::uint64_t i = 0; i < kRecords; ++i) {
    first.push_back(i * kApart);
    later.push_back(i * kApart + kApart / 2);
  }
  const FileIdentity file{7, 8};
  DryRunSights sights;
  for (std::size_t at = 0; at < first.size(); at += 4096)
    sights.Keep(file, ChangesAt({first.begin() + static_cast<std::ptrdiff_t>(at),
                                 first.begin() + static_cast<std::ptrdiff_t>(at + 4096)}));
  ChangedOffsets kept;
  ASSERT_TRUE(sights.Earlier(file, kept));
  EXPECT_LT(kept.BytesHeld(), 64u);
  EXPECT_EQ(OffsetsFrom(kept, 0), first);

  sights.Keep(file, ChangesAt(later));
  ASSERT_TRUE(sights.Earlier(file, kept));
  EXPECT_LT(kept.BytesHeld(), 64u);
  std::vector<std::uint64_t> both = first;
  both.insert(both.end(), later.begin(), later.end());
  std::sort(both.begin(), both.end());
  EXPECT_EQ(OffsetsFrom(kept, 0), both);
  // A slice of it, from one byte past a record.
  std::vector<std::uint8_t> slice(100, 0);
  OverlayChanges(kept, 9, 1000 * kApart + 1, slice);
  for (std::size_t i = 0; i < slice.size(); ++i) {
    const std::uint64_t offset = 1000 * kApart + 1 + i;
    EXPECT_EQ(slice[i], offset % (kApart / 2) == 0 ? 9 : 0) << "at " << offset;
  }
}

TEST(DryRunSights, FindEachSlicesOffsetsAmongUnevenOnes) {
  // Uneven steps, runs of equal ones among them, and steps past a group's
  // edge: many more runs than one mark covers.
  std::minstd_rand random(5);
  std::vector<std::uint64_t> offsets;
  std::uint64_t at = 3;
  for (int i = 0; i < 20000; ++i) {
    const auto pick = std::uniform_int_distribution<int>(0, 9)(random);
    const std::uint64_t step =
        pick < 3 ? 40 : std::uniform_int_distribution<std::uint64_t>(1, pick == 9 ? 1 << 20 : 300)(random);
    at += step;
    offsets.push_back(at);
  }
  ChangedOffsets kept;
  for (const std::uint64_t offset : offsets) kept.Append(offset);
  EXPECT_EQ(OffsetsFrom(kept, 0), offsets);
  // From anywhere: at an offset, just past one, between, before all, past all.
  std::vector<std::uint64_t> froms = {0, 3, offsets.front(), offsets.back(), offsets.back() + 1};
  for (int i = 0; i < 300; ++i) {
    const std::uint64_t near =
        offsets[std::uniform_int_distribution<std::size_t>(0, offsets.size() - 1)(random)];
    froms.push_back(near);
    froms.push_back(near + 1);
    froms.push_back(near - 1);
  }
  for (const std::uint64_t from : froms) {
    const auto first = std::lower_bound(offsets.begin(), offsets.end(), from);
    std::vector<std::uint64_t> expected(first, std::min(offsets.end(), first + 50));
    std::vector<std::uint64_t> got = OffsetsFrom(kept, from);
    got.resize(std::min(got.size(), expected.size()));
    EXPECT_EQ(got, expected) << "from " << from;
  }
  // Overlaid on a slice: exactly the bytes at its offsets.
  const std::uint64_t start = offsets[12345] - 7;
  std::vector<std::uint8_t> slice(5000, 0);
  OverlayChanges(kept, 1, start, slice);
  std::vector<std::uint8_t> expected(slice.size(), 0);
  for (const std::uint64_t offset : offsets)
    if (offset >= start && offset - start < expected.size()) expected[offset - start] = 1;
  EXPECT_EQ(slice, expected);
}

}  // namespace
}  // namespace glyphwright::cli
