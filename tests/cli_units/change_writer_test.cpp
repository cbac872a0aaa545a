// The change writer: a byte changes only where its whole record head (the
// Expected byte and the signature after it) still stands, never at or past
// the end, and a file shortened under it keeps its new length.
#include "change_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <thread>
#include <vector>

#include "cli_units_support.h"
#include "font_records.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace glyphwright::cli {
namespace {

class ChangeWriterTest : public testing::ScratchFolder {
 protected:
  void OpenForWriting(const std::string& path) {
    ASSERT_EQ(File.Open(testing::NativeFromUtf8(path).c_str(), FileAccess::ReadWrite), 0u);
  }

  PlatformFile File;
};

// The same rule whichever way a batch goes: through a mapped window, or by a
// read and a write each change (POSIX; on Windows every batch goes the second way).
constexpr std::size_t kEveryBatchMapped = 0;
constexpr std::size_t kNoBatchMapped = SIZE_MAX;

class ChangeWriterWaysTest : public ChangeWriterTest, public ::testing::WithParamInterface<std::size_t> {
 protected:
  std::size_t FewestMapped() const { return GetParam(); }
};

#ifdef _WIN32
INSTANTIATE_TEST_SUITE_P(Ways, ChangeWriterWaysTest, ::testing::Values(kNoBatchMapped));
#else
INSTANTIATE_TEST_SUITE_P(Ways, ChangeWriterWaysTest, ::testing::Values(kEveryBatchMapped, kNoBatchMapped),
                         [](const ::testing::TestParamInfo<std::size_t>& way) {
                           return way.param == kEveryBatchMapped ? "Mapped" : "ByCalls";
                         });
#endif

const std::string kSignature(test::kRecordSignature);

// A record head: the charset byte and the signature.
std::string Head(char charset) {
  return charset + kSignature;
}

std::string Lefts(const std::vector<LeftChange>& left) {
  std::string text;
  for (const LeftChange& change : left) {
    const char* reason = change.Reason == LeftReason::AlreadyHeld ? "held"
                         : change.Reason == LeftReason::NoRecord  ? "none"
                                                                  : "end";
    text += std::to_string(change.Index) + ":" + reason + ":" + std::to_string(change.Found) + " ";
  }
  return text;
}

// Each way a change can meet the file, in one batch; what must stand after is
// written out by hand.
TEST_P(ChangeWriterWaysTest, StoresOnlyWhereTheWholeRecordStands) {
  //            0         5    6         11        16   17  18        23
  const std::string file = Head('a') + "x" + Head('b') + Head('c') + "y" + "z" + Head('d') + "\x03\x02";
  WriteBytes("f", file);
  OpenForWriting("f");
  ChangeWriter writer(File, WriterMode::Store, nullptr, FewestMapped());
  const ByteChange changes[] = {
      {0, 'a', 'A'},          // stands: stored
      {5, 'x', 'X'},          // the byte is there, no signature after it
      {6, 'q', 'B'},          // another byte there now
      {11, 'c', 'c' ^ 0x20},  // stands: stored
      {11, 'C', 'X'},         // the same offset again: the byte just stored is tested
      {18, 'D', 'd'},         // holds the new byte already
      {23, '\x03', 'F'},      // the signature runs into the end of the file
      {40, 'a', 'G'},         // past the end
  };
  std::vector<LeftChange> left;
  const StoreResult result = writer.Store(changes, left);
  EXPECT_EQ(result.Stop, StoreStop::Done);
  EXPECT_EQ(result.Stored, 3u);
  EXPECT_EQ(result.AlreadyHeld, 1u);
  EXPECT_EQ(result.NoRecord, 2u);
  EXPECT_EQ(result.PastEnd, 2u);
  EXPECT_EQ(result.Consumed, std::size(changes));
  EXPECT_EQ(Lefts(left), "1:none:120 2:none:98 5:held:100 6:end:0 7:end:0 ");
  EXPECT_EQ(writer.Finish(), 0u);
  File.Close();
  EXPECT_EQ(ReadBytes("f"), Head('A') + "x" + Head('b') + Head('X') + "y" + "z" + Head('d') + "\x03\x02");
}

// Undo goes back to front: a record whose signature ends in the charset byte
// of the next stands again only once that byte is back.
TEST_P(ChangeWriterWaysTest, ChangesGoingDownFindEachRecordAsTheLaterOnesLeftIt) {
  // Two records: at 0, and at 4, whose charset byte is the first one's 0x22.
  const std::string original = Head('\0') + kSignature.substr(0, 3) + "\x22" +
                               "\x01"
                               "A";
  std::string rewritten = original;
  rewritten[0] = '\xEE';
  rewritten[4] = '\xEE';
  WriteBytes("f", rewritten);
  OpenForWriting("f");
  ChangeWriter writer(File, WriterMode::Store, nullptr, FewestMapped());
  const ByteChange down[] = {{4, 0xEE, 0x22}, {0, 0xEE, 0}};
  EXPECT_EQ(writer.Store(down).Stored, 2u);
  EXPECT_EQ(writer.Finish(), 0u);
  File.Close();
  EXPECT_EQ(ReadBytes("f"), original);
}

TEST_P(ChangeWriterWaysTest, CheckingOnlyTellsAndWritesNothing) {
  const std::string file = Head('a') + Head('b') + "x";
  WriteBytes("f", file);
  ASSERT_EQ(File.Open(testing::NativeFromUtf8("f").c_str(), FileAccess::Read), 0u);
  ChangeWriter writer(File, WriterMode::CheckOnly, nullptr, FewestMapped());
  const ByteChange changes[] = {{0, 'a', 'A'}, {5, 'b', 'B'}, {10, 'x', 'X'}};
  const StoreResult result = writer.Store(changes);
  EXPECT_EQ(result.Stop, StoreStop::Done);
  EXPECT_EQ(result.Stored, 2u);
  EXPECT_EQ(result.PastEnd, 1u);
  EXPECT_EQ(writer.Finish(), 0u);
  File.Close();
  EXPECT_EQ(ReadBytes("f"), file);
}

// Records spread over more than one window, across page and window borders,
// going up in two batches and back down in one.
TEST_F(ChangeWriterTest, ManyChangesAcrossWindows) {
  constexpr std::size_t kSize = 5u << 20;
  constexpr std::size_t kStep = 4093;
  std::string bytes(kSize, '\0');
  for (std::size_t i = 0; i < kSize; ++i) bytes[i] = static_cast<char>(i % 251);
  std::vector<ByteChange> changes;
  for (std::size_t at = 7; at + kRecordHeadSize <= kSize; at += kStep) {
    bytes.replace(at + 1, kSignature.size(), kSignature);
    const auto old = static_cast<std::uint8_t>(bytes[at]);
    changes.push_back({at, old, static_cast<std::uint8_t>(old ^ 0xFF)});
  }
  std::string expected = bytes;
  for (const ByteChange& change : changes) expected[change.Offset] = static_cast<char>(change.Value);
  WriteBytes("f", bytes);
  OpenForWriting("f");
  {
    ChangeWriter writer(File);
    const std::size_t half = changes.size() / 2;
    EXPECT_EQ(writer.Store({changes.data(), half}).Stored, half);
    EXPECT_EQ(writer.Store({changes.data() + half, changes.size() - half}).Stored, changes.size() - half);
    EXPECT_EQ(writer.Finish(), 0u);
  }
  File.Close();  // Windows lets no one else open a file we hold for writing
  EXPECT_TRUE(ReadBytes("f") == expected);
  OpenForWriting("f");
  std::vector<ByteChange> back;
  for (auto change = changes.rbegin(); change != changes.rend(); ++change)
    back.push_back({change->Offset, change->Value, change->Expected});
  ChangeWriter writer(File);
  EXPECT_EQ(writer.Store(back).Stored, back.size());
  EXPECT_EQ(writer.Finish(), 0u);
  File.Close();
  EXPECT_TRUE(ReadBytes("f") == bytes);
}

// Slices of one file stored on several threads at once through the windows
// they share, records 6 bytes apart, so that a swap of one record's word
// meets the test of the next: every byte stored once, none lost.
TEST_F(ChangeWriterTest, WritersOnSeveralThreadsShareTheFilesWindows) {
  constexpr std::size_t kSize = (5u << 20) + 12345;
  constexpr std::size_t kStep = 6;
  constexpr std::size_t kSlice = 64u << 10;
  constexpr unsigned kThreads = 8;
  std::string bytes(kSize, '.');
  std::vector<ByteChange> changes;
  for (std::size_t at = 3; at + kRecordHeadSize <= kSize; at += kStep) {
    bytes.replace(at + 1, kSignature.size(), kSignature);
    changes.push_back({at, '.', static_cast<std::uint8_t>('A' + at % 26)});
  }
  std::string expected = bytes;
  for (const ByteChange& change : changes) expected[change.Offset] = static_cast<char>(change.Value);
  WriteBytes("f", bytes);
  OpenForWriting("f");
  std::atomic<std::size_t> stored{0};
  {
    SharedWindows windows(File);
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < kThreads; ++t) {
      threads.emplace_back([&] {
        for (;;) {
          const std::size_t from = next.fetch_add(1) * kSlice;
          if (from >= kSize) return;
          const auto first =
              std::lower_bound(changes.begin(), changes.end(), from,
                               [](const ByteChange& c, std::size_t at) { return c.Offset < at; });
          const auto last =
              std::lower_bound(first, changes.end(), from + kSlice,
                               [](const ByteChange& c, std::size_t at) { return c.Offset < at; });
          stored += ChangeWriter(File, WriterMode::Store, &windows)
                        .Store({&*first, std::size_t(last - first)})
                        .Stored;
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
  }
  EXPECT_EQ(File.Flush(), 0u);
  File.Close();
  EXPECT_EQ(stored.load(), changes.size());
  EXPECT_TRUE(ReadBytes("f") == expected);
}

#ifndef _WIN32
std::uint64_t SizeOf(const char* path) {
  struct stat info {};
  return ::stat(path, &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
}

// 'a' records every kStep bytes, the rest 'a' too.
std::string RecordsEvery(std::size_t size, std::size_t step) {
  std::string bytes(size, 'a');
  for (std::size_t at = 0; at + kRecordHeadSize <= size; at += step)
    bytes.replace(at + 1, kSignature.size(), kSignature);
  return bytes;
}

TEST_P(ChangeWriterWaysTest, FileShortenedBetweenTwoBatches) {
  constexpr std::size_t kStep = 1000;
  WriteBytes("f", RecordsEvery(3u << 20, kStep));
  OpenForWriting("f");
  ChangeWriter writer(File, WriterMode::Store, nullptr, FewestMapped());
  constexpr std::uint64_t kLate = 1049000;  // in the second MiB
  const ByteChange first[] = {{1000, 'a', 'B'}, {kLate, 'a', 'B'}};
  ASSERT_EQ(writer.Store(first).Stored, 2u);
  constexpr std::uint64_t kShortened = kLate + 2 * kStep + 3;  // the last record's head cut
  ASSERT_EQ(::truncate("f", static_cast<off_t>(kShortened)), 0);
  const ByteChange second[] = {
      {kLate + kStep, 'a', 'C'}, {kLate + 2 * kStep, 'a', 'D'}, {2u << 20, 'a', 'E'}};
  std::vector<LeftChange> left;
  const StoreResult result = writer.Store(second, left);
  EXPECT_EQ(result.Stop, StoreStop::Done);
  EXPECT_EQ(result.Stored, 1u);
  EXPECT_EQ(Lefts(left), "1:end:0 2:end:0 ");
  EXPECT_EQ(writer.Finish(), 0u);
  File.Close();
  EXPECT_EQ(SizeOf("f"), kShortened);
  const std::string after = ReadBytes("f");
  EXPECT_EQ(after[1000], 'B');
  EXPECT_EQ(after[kLate], 'B');
  EXPECT_EQ(after[kLate + kStep], 'C');
  EXPECT_EQ(after[kLate + 2 * kStep], 'a');
}

// Another process shortens the file while a batch stores into a live
// mapping: the store must not die of SIGBUS, must leave every change past the
// new end, and the file keeps the shortened length, with nothing written past it.
TEST_F(ChangeWriterTest, FileShortenedUnderALiveMappingBusError) {
  constexpr std::size_t kSize = 8u << 20;
  constexpr std::uint64_t kStep = 61;
  constexpr std::uint64_t kWatched = 70000 * kStep;  // a change, past the fourth MiB
  constexpr std::uint64_t kCutAhead = 256u << 10;    // most likely inside the mapped window
  const std::string original = RecordsEvery(kSize, kStep);
  std::vector<ByteChange> changes;
  for (std::uint64_t at = 0; at + kRecordHeadSize <= kSize; at += kStep) changes.push_back({at, 'a', 'b'});
  // Trials until the cut has landed inside the batch a few times: on a busy
  // machine the cutter may run only after the batch has ended, a trial that
  // proves nothing. The most trials is never reached unless the cut cannot land.
  constexpr int kLandings = 3;
  constexpr int kMostTrials = 500;
  int shrank = 0;
  for (int trial = 0; trial < kMostTrials && shrank < kLandings; ++trial) {
    WriteBytes("f", original);
    OpenForWriting("f");
    // Another descriptor, as another process would have.
    const int other = ::open("f", O_RDWR | O_CLOEXEC);
    ASSERT_GE(other, 0);
    const std::uint64_t shortened = kWatched + kCutAhead + static_cast<std::uint64_t>(trial % 8) * 4096;
    std::atomic<bool> storing{true};
    std::thread cutter([&] {
      char byte = 'a';
      while (storing && ::pread(other, &byte, 1, static_cast<off_t>(kWatched)) == 1 && byte == 'a') {
      }
      ::ftruncate(other, static_cast<off_t>(shortened));
    });
    ChangeWriter writer(File);
    std::vector<LeftChange> left;
    const StoreResult result = writer.Store(changes, left);
    storing = false;
    cutter.join();
    writer.Finish();
    ::close(other);
    File.Close();
    ASSERT_EQ(result.Stop, StoreStop::Done) << result.Error;
    if (result.PastEnd != 0) ++shrank;
    // A head cut by the new end in the window's last page reads zeros there: no record, not stored either.
    for (const LeftChange& change : left)
      EXPECT_GT(changes[change.Index].Offset + kRecordHeadSize, shortened);
    ASSERT_EQ(SizeOf("f"), shortened);
    const std::string after = ReadBytes("f");
    for (std::uint64_t i = 0; i < after.size(); ++i) {
      // Changes up to the watched one were stored before the cut; later ones may have been.
      const bool isChange = i % kStep == 0;
      const bool allowed =
          isChange ? after[i] == 'b' || (i > kWatched && after[i] == 'a') : after[i] == original[i];
      ASSERT_TRUE(allowed) << "byte " << i << " of trial " << trial << ": " << after[i];
    }
  }
  EXPECT_EQ(shrank, kLandings) << "the cut landed before the end of the batch in too few trials";
}

// The handler catches only faults in the window being stored into: any other
// SIGBUS still ends the process as it would have.
TEST_F(ChangeWriterTest, OtherBusErrorsStillKill) {
  WriteBytes("f", Head('a'));
  OpenForWriting("f");
  ChangeWriter writer(File, WriterMode::Store, nullptr, kEveryBatchMapped);
  const ByteChange change[] = {{0, 'a', 'A'}};
  ASSERT_EQ(writer.Store(change).Stored, 1u);  // the handler is in place now
  EXPECT_EXIT(
      {
        const long page = ::sysconf(_SC_PAGESIZE);
        void* mapping = ::mmap(nullptr, static_cast<std::size_t>(2 * page), PROT_READ, MAP_SHARED,
                               static_cast<int>(File.NativeHandle()), 0);
        if (mapping == MAP_FAILED) std::_Exit(3);
        ::ftruncate(static_cast<int>(File.NativeHandle()), 0);
        std::_Exit(static_cast<volatile const char*>(mapping)[page]);
      },
      testing::BusErrorKills, "");
}
#endif

}  // namespace
}  // namespace glyphwright::cli
