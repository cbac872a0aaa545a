// How a run meets the end of what it may use: the processors it may run on,
// a reserve of memory given back when an allocation is refused, and rows that
// a failed output took in part.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "console.h"
#include "memory_reserve.h"
#include "platform.h"
#include "threads.h"

namespace glyphwright::cli {
namespace {

#ifndef _WIN32
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kShadowedAddressSpace = true;  // the sanitizer's shadow takes terabytes of address space
#elif defined(__has_feature)
constexpr bool kShadowedAddressSpace = __has_feature(address_sanitizer) || __has_feature(thread_sanitizer);
#else
constexpr bool kShadowedAddressSpace = false;
#endif

constexpr std::size_t kBlock = std::size_t{1} << 20;
constexpr std::size_t kRoomLeft = std::size_t{128} << 20;

std::size_t AddressSpaceInUse() {
  unsigned long pages = 0;
  std::FILE* statm = std::fopen("/proc/self/statm", "r");
  if (statm == nullptr) return 0;
  if (std::fscanf(statm, "%lu", &pages) != 1) pages = 0;
  std::fclose(statm);
  return static_cast<std::size_t>(pages) * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

// In a child whose address space ends kRoomLeft past what it uses: allocates
// until the reserve is given back. Exits 0 when the refused allocation was then
// made, and the run told; an abort is the fault.
[[noreturn]] void AllocateUntilTheReserveGoes() {
  HoldMemoryReserve();
  const std::size_t limit = AddressSpaceInUse() + kRoomLeft;
  const rlimit room{limit, limit};
  if (::setrlimit(RLIMIT_AS, &room) != 0) std::_Exit(3);
  std::vector<std::unique_ptr<char[]>> held;
  held.reserve(2 * kRoomLeft / kBlock);
  while (!MemoryRanOut()) {
    if (held.size() == held.capacity()) std::_Exit(4);  // the limit never met: not what is tested
    held.emplace_back(new char[kBlock]);
  }
  // The block that met the limit was made: the reserve's room went to it.
  std::_Exit(held.back() != nullptr ? 0 : 5);
}

TEST(MemoryReserve, TheFirstRefusedAllocationIsMadeFromItAndTold) {
  if (kShadowedAddressSpace) GTEST_SKIP() << "a sanitizer's address space has no room to limit";
  EXPECT_EXIT(AllocateUntilTheReserveGoes(), ::testing::ExitedWithCode(0), "");
}

// Standard output swapped for a pipe while the console writes, then put back.
class PipedOutput {
 public:
  PipedOutput() {
    IgnoreBrokenPipe();
    std::fflush(stdout);
    Saved = ::dup(STDOUT_FILENO);
    EXPECT_EQ(::pipe(Ends), 0);
    ::dup2(Ends[1], STDOUT_FILENO);
    ::close(Ends[1]);
  }
  ~PipedOutput() {
    ::dup2(Saved, STDOUT_FILENO);
    ::close(Saved);
    if (Ends[0] >= 0) ::close(Ends[0]);
  }
  std::string Read(std::size_t most) {
    std::string bytes(most, '\0');
    const ssize_t got = ::read(Ends[0], bytes.data(), most);
    bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return bytes;
  }
  void CloseReader() {
    ::close(Ends[0]);
    Ends[0] = -1;
  }

 private:
  int Saved = -1;
  int Ends[2] = {-1, -1};
};

// A machine's cores are not a run's: under `taskset -c 0` or in a container
// the default threads follow what the process may use.
TEST(UsableProcessors, FollowTheAffinityMask) {
  cpu_set_t before;
  ASSERT_EQ(::sched_getaffinity(0, sizeof before, &before), 0);
  const int first = [&] {
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
      if (CPU_ISSET(cpu, &before)) return cpu;
    return -1;
  }();
  ASSERT_GE(first, 0);
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
  const unsigned usable = Thread::UsableProcessors();
  ::sched_setaffinity(0, sizeof before, &before);
  EXPECT_EQ(usable, 1u);
  EXPECT_GE(Thread::UsableProcessors(), 1u);
  EXPECT_LE(Thread::UsableProcessors(), static_cast<unsigned>(CPU_COUNT(&before)));
}

TEST(ConsoleDelivery, BytesAPipeKeptUnreadAreNotCountedAsWritten) {
  const std::string first(1000, 'a');
  const std::string second(500, 'b');
  std::uint64_t delivered = 0;
  std::uint64_t taken = 0;
  std::string read;
  SystemError error = 0;
  {
    PipedOutput pipe;
    Console console;
    ASSERT_TRUE(console.PrintRows(first));
    ASSERT_TRUE(console.Flush());
    read = pipe.Read(300);
    pipe.CloseReader();
    console.PrintRows(second);
    console.Flush();
    delivered = console.Delivered();
    taken = console.Taken();
    error = console.OutputError();
  }
  EXPECT_EQ(read, first.substr(0, 300));
  EXPECT_TRUE(IsBrokenPipe(error));
  EXPECT_EQ(taken, first.size() + second.size());
  // What the reader took, not what the pipe took in.
  EXPECT_EQ(delivered, read.size());
}
#endif

}  // namespace
}  // namespace glyphwright::cli
