// The change writer: only Expected bytes change, never at or past the end,
// and a file shortened under it is reported and keeps its new length.
#include "change_writer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <thread>

#include "cli_units_support.h"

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

TEST_F(ChangeWriterTest, StoresOnlyWhereTheByteIsStillExpected) {
  WriteBytes("f", "abcdefgh");
  OpenForWriting("f");
  ChangeWriter writer(File);
  const ByteChange changes[] = {{0, 'a', 'A'}, {2, 'x', 'X'}, {3, 'd', 'D'}, {3, 'D', '4'}, {7, 'h', 'H'}};
  const StoreResult result = writer.Store(changes);
  EXPECT_EQ(result.Stop, StoreStop::Done);
  EXPECT_EQ(result.Stored, 4u);
  EXPECT_EQ(result.Changed, 1u);
  EXPECT_EQ(result.Consumed, 5u);
  EXPECT_EQ(writer.Finish(), 0u);
  File.Close();
  EXPECT_EQ(ReadBytes("f"), "Abc4efgH");
}

TEST_F(ChangeWriterTest, LeftAloneChangesAreListed) {
  WriteBytes("f", "abcd");
  OpenForWriting("f");
  ChangeWriter writer(File);
  const ByteChange changes[] = {{0, 'z', 'A'}, {1, 'b', 'B'}, {3, 'q', 'D'}};
  std::vector<std::size_t> leftAlone;
  EXPECT_EQ(writer.Store(changes, leftAlone).Changed, 2u);
  EXPECT_EQ(leftAlone, (std::vector<std::size_t>{0, 2}));
}

TEST_F(ChangeWriterTest, NothingAtOrPastTheEnd) {
  WriteBytes("f", "abcd");
  OpenForWriting("f");
  ChangeWriter writer(File);
  const ByteChange changes[] = {{1, 'b', 'B'}, {4, '\0', 'E'}, {9, '\0', 'Z'}};
  const StoreResult result = writer.Store(changes);
  EXPECT_EQ(result.Stop, StoreStop::FileShrank);
  EXPECT_EQ(result.Consumed, 1u);
  EXPECT_EQ(result.Stored, 1u);
  writer.Finish();
  File.Close();
  EXPECT_EQ(ReadBytes("f"), "aBcd");
}

// Changes spread over more than one window, across page and window borders.
TEST_F(ChangeWriterTest, ManyChangesAcrossWindows) {
  constexpr std::size_t kSize = 5u << 20;
  constexpr std::size_t kStep = 4093;
  std::string bytes(kSize, '\0');
  for (std::size_t i = 0; i < kSize; ++i) bytes[i] = static_cast<char>(i % 251);
  WriteBytes("f", bytes);
  std::vector<ByteChange> changes;
  std::string expected = bytes;
  for (std::size_t at = 7; at < kSize; at += kStep) {
    const auto old = static_cast<std::uint8_t>(bytes[at]);
    changes.push_back({at, old, static_cast<std::uint8_t>(old ^ 0xFF)});
    expected[at] = static_cast<char>(old ^ 0xFF);
  }
  OpenForWriting("f");
  ChangeWriter writer(File);
  const std::size_t half = changes.size() / 2;
  EXPECT_EQ(writer.Store({changes.data(), half}).Stored, half);
  EXPECT_EQ(writer.Store({changes.data() + half, changes.size() - half}).Stored, changes.size() - half);
  EXPECT_EQ(writer.Finish(), 0u);
  File.Close();
  EXPECT_TRUE(ReadBytes("f") == expected);
}

#ifndef _WIN32
std::uint64_t SizeOf(const char* path) {
  struct stat info {};
  return ::stat(path, &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
}

TEST_F(ChangeWriterTest, FileShortenedBetweenTwoBatches) {
  WriteBytes("f", std::string(3u << 20, 'a'));
  OpenForWriting("f");
  ChangeWriter writer(File);
  const ByteChange first[] = {{100, 'a', 'B'}, {(1u << 20) + 5, 'a', 'B'}};
  ASSERT_EQ(writer.Store(first).Stored, 2u);
  constexpr std::uint64_t kShortened = (1u << 20) + 10;
  ASSERT_EQ(::truncate("f", static_cast<off_t>(kShortened)), 0);
  const ByteChange second[] = {
      {(1u << 20) + 9, 'a', 'C'}, {(1u << 20) + 11, '\0', 'D'}, {(2u << 20), 'a', 'E'}};
  const StoreResult result = writer.Store(second);
  EXPECT_EQ(result.Stop, StoreStop::FileShrank);
  EXPECT_EQ(result.Consumed, 1u);
  EXPECT_EQ(result.Stored, 1u);
  EXPECT_EQ(writer.Finish(), 0u);
  File.Close();
  EXPECT_EQ(SizeOf("f"), kShortened);
  const std::string after = ReadBytes("f");
  EXPECT_EQ(after[100], 'B');
  EXPECT_EQ(after[(1u << 20) + 9], 'C');
}

// Another process shortens the file while a batch stores into a live
// mapping: the store must not die of SIGBUS, must report the shrink, and the
// file keeps the shortened length, with nothing written past it.
TEST_F(ChangeWriterTest, FileShortenedUnderALiveMapping) {
  constexpr std::size_t kSize = 8u << 20;
  constexpr std::uint64_t kStep = 61;
  constexpr std::uint64_t kWatched = 70000 * kStep;  // a change, past the fourth MiB
  constexpr std::uint64_t kCutAhead = 256u << 10;    // most likely inside the mapped window
  const std::string original(kSize, 'a');
  std::vector<ByteChange> changes;
  for (std::uint64_t at = 0; at < kSize; at += kStep) changes.push_back({at, 'a', 'b'});
  int shrank = 0;
  for (int trial = 0; trial < 8; ++trial) {
    WriteBytes("f", original);
    OpenForWriting("f");
    // Another descriptor, as another process would have.
    const int other = ::open("f", O_RDWR | O_CLOEXEC);
    ASSERT_GE(other, 0);
    const std::uint64_t shortened = kWatched + kCutAhead + static_cast<std::uint64_t>(trial) * 4096;
    std::atomic<bool> storing{true};
    std::thread cutter([&] {
      char byte = 'a';
      while (storing && ::pread(other, &byte, 1, static_cast<off_t>(kWatched)) == 1 && byte == 'a') {
      }
      ::ftruncate(other, static_cast<off_t>(shortened));
    });
    ChangeWriter writer(File);
    const StoreResult result = writer.Store(changes);
    storing = false;
    cutter.join();
    writer.Finish();
    ::close(other);
    File.Close();
    ASSERT_NE(result.Stop, StoreStop::Failed) << result.Error;
    if (result.Stop == StoreStop::FileShrank) {
      ++shrank;
      ASSERT_LT(result.Consumed, changes.size());
      EXPECT_GE(changes[result.Consumed].Offset, shortened);
    }
    ASSERT_EQ(SizeOf("f"), shortened);
    const std::string after = ReadBytes("f");
    for (std::uint64_t i = 0; i < after.size(); ++i) {
      // Changes up to the watched one were stored before the cut; later ones may have been.
      const bool isChange = i % kStep == 0;
      const bool allowed = isChange ? after[i] == 'b' || (i > kWatched && after[i] == 'a') : after[i] == 'a';
      ASSERT_TRUE(allowed) << "byte " << i << " of trial " << trial << ": " << after[i];
    }
  }
  EXPECT_GT(shrank, 0) << "the cut never landed before the end of the batch";
}

// The handler catches only faults in the window being stored into: any other
// SIGBUS still ends the process as it would have.
// The fault goes on to the handler that was there before ours: none kills
// the process by the signal; AddressSanitizer's reports it and ends it.
bool BusErrorKills(int status) {
#if defined(__SANITIZE_ADDRESS__)
  constexpr bool kSanitizerHandlesIt = true;
#elif defined(__has_feature)
  constexpr bool kSanitizerHandlesIt = __has_feature(address_sanitizer);
#else
  constexpr bool kSanitizerHandlesIt = false;
#endif
  // It exits 1, or aborts when told to (abort_on_error).
  if (kSanitizerHandlesIt)
    return (WIFEXITED(status) && WEXITSTATUS(status) == 1) ||
           (WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT);
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGBUS;
}

TEST_F(ChangeWriterTest, OtherBusErrorsStillKill) {
  WriteBytes("f", "abcd");
  OpenForWriting("f");
  ChangeWriter writer(File);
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
      BusErrorKills, "");
}
#endif

}  // namespace
}  // namespace glyphwright::cli
