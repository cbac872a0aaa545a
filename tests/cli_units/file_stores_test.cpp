// The stores of one file's slices on several threads: a failure closes the
// file to the slices after it that have not begun, not to those before it;
// what was stored under way is all told; a slice whose change lies in the
// head of an earlier slice's record waits for that slice to store, and only
// then. Each wait is seen from outside (Waiting) before the test goes on, so
// that no verdict rests on which thread the machine ran first.
#include "file_stores.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>

namespace glyphwright::cli {
namespace {

constexpr auto Go = FileStores::Entry::Go;
constexpr auto Closed = FileStores::Entry::Closed;
constexpr auto NotWritable = FileStores::Entry::NotWritable;

// Slice `slice` of 100 bytes from 100 * slice, its changes from first, their
// heads up to reachEnd; the slice before it may reach it when first lies in
// its first 4 bytes (a record head is 5).
FileStores::Reach ChangeAt(std::size_t slice, std::uint64_t first, std::uint64_t reachEnd) {
  const bool reachable = slice != 0 && first < 100 * slice + 4;
  return {reachable ? slice - 1 : slice, first, reachEnd};
}

FileStores::Entry Enter(FileStores& stores, std::size_t slice, const FileStores::Reach& reach) {
  return stores.Enter(slice, reach, [] { return true; });
}

// Another thread's call, until it has returned.
class Pending {
 public:
  template <class Call>
  explicit Pending(Call call)
      : Runner([this, call] {
          Result = call();
          Returned = true;
        }) {}
  ~Pending() {
    if (Runner.joinable()) Runner.join();
  }
  Pending(const Pending&) = delete;
  Pending& operator=(const Pending&) = delete;

  bool HasReturned() const { return Returned; }
  FileStores::Entry Wait() {
    Runner.join();
    return Result;
  }

 private:
  FileStores::Entry Result = Closed;
  std::atomic<bool> Returned{false};
  std::thread Runner;
};

// Until the stores hold `waiting` waiters, or the call has returned; true
// when it waits.
bool WaitsThere(FileStores& stores, const Pending& call, std::size_t waiting = 1) {
  while (stores.Waiting() < waiting) {
    if (call.HasReturned()) return false;
    std::this_thread::yield();
  }
  return true;
}

TEST(FileStores, AFailureClosesTheSlicesAfterItNotThoseBefore) {
  FileStores stores;
  ASSERT_EQ(Enter(stores, 3, ChangeAt(3, 350, 355)), Go);
  ASSERT_EQ(Enter(stores, 5, ChangeAt(5, 550, 555)), Go);
  stores.Leave(3, 4, true);  // failed after 4 bytes
  EXPECT_EQ(Enter(stores, 1, ChangeAt(1, 150, 155)), Go) << "a slice before the failure is not closed";
  EXPECT_EQ(Enter(stores, 4, ChangeAt(4, 450, 455)), Closed);
  EXPECT_EQ(Enter(stores, 9, ChangeAt(9, 950, 955)), Closed);
  stores.Leave(1, 2, false);
  stores.Leave(5, 7, false);  // began before the failure: what it stored counts
  const FileStores::Told told = stores.CloseAfter(3);
  EXPECT_EQ(told.Stored, 13u);
  EXPECT_TRUE(told.AnyLater);
  EXPECT_EQ(told.LastStoring, 5u);
  stores.CloseAll();
  EXPECT_TRUE(stores.AnyStored());
}

TEST(FileStores, AReadThatMetTheEndClosesTheSlicesAfterIt) {
  FileStores stores;
  stores.Pass(2, true);
  EXPECT_EQ(Enter(stores, 3, ChangeAt(3, 300, 305)), Closed);
  EXPECT_EQ(Enter(stores, 0, ChangeAt(0, 10, 15)), Go);
  stores.Leave(0, 1, false);
  const FileStores::Told told = stores.CloseAfter(2);
  EXPECT_EQ(told.Stored, 1u);
  EXPECT_FALSE(told.AnyLater) << "slice 0 lies before the end";
}

TEST(FileStores, AFileThatCannotBeOpenedIsTriedOnceAndNothingIsStored) {
  FileStores stores;
  int tries = 0;
  const auto open = [&tries] { return ++tries, false; };
  EXPECT_EQ(stores.Enter(4, ChangeAt(4, 450, 455), open), NotWritable);
  EXPECT_EQ(stores.Enter(0, ChangeAt(0, 0, 5), open), NotWritable);
  EXPECT_EQ(tries, 1);
  stores.CloseAll();
  EXPECT_FALSE(stores.AnyStored());
}

TEST(FileStores, ASliceInTheReachOfAnEarlierOneWaitsForItsStores) {
  // Slice 0's last record head runs to 102, over slice 1's change at 100.
  FileStores stores;
  Pending later([&] { return Enter(stores, 1, ChangeAt(1, 100, 105)); });
  ASSERT_TRUE(WaitsThere(stores, later)) << "went on before slice 0 told its changes";
  ASSERT_EQ(Enter(stores, 0, ChangeAt(0, 97, 102)), Go);
  EXPECT_FALSE(later.HasReturned()) << "went on before slice 0 stored";
  EXPECT_EQ(stores.Waiting(), 1u);
  stores.Leave(0, 1, false);
  EXPECT_EQ(later.Wait(), Go);
  stores.Leave(1, 1, false);
}

TEST(FileStores, ASliceOutOfTheReachOfTheEarlierOnesGoesOnAtOnce) {
  FileStores stores;
  ASSERT_EQ(Enter(stores, 0, ChangeAt(0, 90, 95)), Go);  // under way, its heads end at 95
  Pending later([&] { return Enter(stores, 1, ChangeAt(1, 100, 105)); });
  const bool waited = WaitsThere(stores, later);
  stores.Leave(0, 1, false);
  EXPECT_FALSE(waited) << "waited for a slice whose records do not reach it";
  EXPECT_EQ(later.Wait(), Go);
  stores.Leave(1, 1, false);
}

TEST(FileStores, AWaitEndsWhenTheFileCloses) {
  FileStores stores;
  Pending later([&] { return Enter(stores, 1, ChangeAt(1, 100, 105)); });
  ASSERT_TRUE(WaitsThere(stores, later));
  stores.CloseAll();  // slice 0 never comes
  EXPECT_EQ(later.Wait(), Closed);
}

TEST(FileStores, ClosingWaitsForTheSlicesUnderWay) {
  FileStores stores;
  ASSERT_EQ(Enter(stores, 6, ChangeAt(6, 650, 655)), Go);
  FileStores::Told told;
  Pending closing([&] {
    told = stores.CloseAfter(2);
    return Go;
  });
  ASSERT_TRUE(WaitsThere(stores, closing)) << "closed with slice 6 still storing";
  stores.Leave(6, 3, false);
  closing.Wait();
  EXPECT_EQ(told.Stored, 3u);
  EXPECT_TRUE(told.AnyLater);
  EXPECT_EQ(told.LastStoring, 6u);
}

}  // namespace
}  // namespace glyphwright::cli
