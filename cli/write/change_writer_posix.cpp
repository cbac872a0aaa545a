// Stores changes through a small shared mapping of the pages that hold them.
// Another process may shorten the file at any time: a load or a store in a
// page past the new end raises SIGBUS, which is caught (only for the window
// being stored into, on the storing thread); the change it met is then left
// as past the end, and the batch goes on from a fresh window.
// Where a file cannot be mapped, positioned reads and writes do the same,
// each checked against the size just read. Writers of one file on several
// threads share each block's window (SharedWindows).
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

#include "bus_guard.h"
#include "change_writer.h"
#include "threads.h"

namespace glyphwright::cli {
namespace {

// A window covers the aligned block that holds a change (and a page past it,
// for a record head across its end). The block is the size of the largest
// folio the page cache uses (a huge page's), so that a first store into a
// clean folio makes the whole folio writable in one fault; a window smaller
// than a folio, or across one, takes a fault for each of its pages, which
// costs more than all the rest of the rewrite.
constexpr std::size_t kWindowSize = std::size_t{2} << 20;

std::uint64_t PageSize() {
  static const auto size = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
  return size;
}

// A window's stores begin to go to the disk as it is unmapped, beside the
// rest of the run, so that the fsync at the end has less to wait for. Only
// once no writer maps its pages: each page mapped elsewhere would be made
// read-only again there, a fault and a flush of every processor's TLB.
void UnmapAndStartWriteBack(int descriptor, std::uint8_t* window, std::uint64_t start, std::size_t length,
                            WriterMode mode) {
  ::munmap(window, length);
#ifdef SYNC_FILE_RANGE_WRITE
  if (mode == WriterMode::Store)
    ::sync_file_range(descriptor, static_cast<off_t>(start), static_cast<off_t>(length),
                      SYNC_FILE_RANGE_WRITE);
#else
  (void)descriptor;
  (void)start;
  (void)mode;
#endif
}

void* MapWindow(int descriptor, std::uint64_t start, std::size_t length, WriterMode mode) {
  const int protection = mode == WriterMode::Store ? PROT_READ | PROT_WRITE : PROT_READ;
  return ::mmap(nullptr, length, protection, MAP_SHARED, descriptor, static_cast<off_t>(start));
}

}  // namespace

// The shared windows lie in a few large mappings of the file, a region each,
// so that the run maps and unmaps a few times, not once a block: each mmap
// and munmap takes the process's lock on its mappings for writing, which
// stops every other thread making its pages writable meanwhile.
constexpr std::uint64_t kRegionSize = std::uint64_t{1} << 30;

struct SharedWindows::State {
  explicit State(PlatformFile& file) : File(file) {}
  ~State() {
    for (const Block& block : Blocks) Pass(block);
    for (const Region& region : Regions) ::munmap(region.Bytes, region.Length);
  }
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  int Descriptor() const { return static_cast<int>(File.NativeHandle()); }

  // The window of length bytes from start (a block's start); nullptr when
  // its region does not reach that far (the file grew since it was mapped)
  // or could not be mapped: the writer then maps its own. The stores go up
  // the file: a block left by its writers stays, for the next slice in it,
  // until one further on is taken; then its pages are let go of (not
  // unmapped) and its write-back begins, and so for a region once the run
  // is past it.
  std::uint8_t* Take(std::uint64_t start, std::size_t length) {
    std::unique_lock<Mutex> hold(Lock);
    const std::uint64_t regionStart = start - start % kRegionSize;
    auto region = FindRegion(regionStart);
    while (region != Regions.end() && region->Bytes == nullptr) {
      Mapping.wait(hold);  // its first writer maps it
      region = FindRegion(regionStart);
    }
    if (region == Regions.end()) {
      std::uint64_t size = 0;
      if (File.GetSize(size) != 0 || size <= regionStart) return nullptr;
      const auto regionLength =
          static_cast<std::size_t>(std::min<std::uint64_t>(kRegionSize + PageSize(), size - regionStart));
      Regions.push_back({nullptr, regionStart, regionLength});
      hold.unlock();
      void* bytes = MapWindow(Descriptor(), regionStart, regionLength, WriterMode::Store);
      hold.lock();
      region = FindRegion(regionStart);
      Mapping.notify_all();
      if (bytes == MAP_FAILED) {
        Regions.erase(region);
        return nullptr;
      }
      region->Bytes = static_cast<std::uint8_t*>(bytes);
    }
    if (start + length > region->Start + region->Length) return nullptr;
    std::uint8_t* const window = region->Bytes + (start - region->Start);
    const auto block =
        std::find_if(Blocks.begin(), Blocks.end(), [start](const Block& b) { return b.Start == start; });
    if (block != Blocks.end()) {
      ++block->Writers;
    } else {
      Blocks.push_back({window, start, std::min(kWindowSize, length), 1});
    }
    Furthest = std::max(Furthest, start);
    LetGoOfThePassed(hold);
    return window;
  }

  void Leave(std::uint64_t start) {
    std::unique_lock<Mutex> hold(Lock);
    const auto block =
        std::find_if(Blocks.begin(), Blocks.end(), [start](const Block& b) { return b.Start == start; });
    if (block == Blocks.end() || --block->Writers != 0) return;
    LetGoOfThePassed(hold);
  }

 private:
  struct Region {
    std::uint8_t* Bytes = nullptr;  // nullptr while its first writer maps it
    std::uint64_t Start = 0;
    std::size_t Length = 0;
  };
  struct Block {
    std::uint8_t* Bytes = nullptr;
    std::uint64_t Start = 0;
    std::size_t Length = 0;  // without the page past it, which is the next block's
    std::size_t Writers = 0;
  };

  std::vector<Region>::iterator FindRegion(std::uint64_t start) {
    return std::find_if(Regions.begin(), Regions.end(),
                        [start](const Region& r) { return r.Start == start; });
  }

  // The block's pages go from the mapping, their bytes stay in the cache as
  // stored, and begin to go to the disk: with no mapping of them left, none
  // is made read-only again in another thread's view of it.
  void Pass(const Block& block) const {
    ::madvise(block.Bytes, block.Length, MADV_DONTNEED);
#ifdef SYNC_FILE_RANGE_WRITE
    ::sync_file_range(Descriptor(), static_cast<off_t>(block.Start), static_cast<off_t>(block.Length),
                      SYNC_FILE_RANGE_WRITE);
#endif
  }

  // The blocks no writer holds below the furthest taken, and the regions
  // wholly below it with none of their blocks held; the lock is released
  // while they are let go of.
  void LetGoOfThePassed(std::unique_lock<Mutex>& hold) {
    const auto held = std::partition(Blocks.begin(), Blocks.end(), [this](const Block& b) {
      return b.Writers != 0 || b.Start >= Furthest;
    });
    std::vector<Block> passed(held, Blocks.end());
    Blocks.erase(held, Blocks.end());
    std::vector<Region> gone;
    for (auto region = Regions.begin(); region != Regions.end();) {
      const bool inUse = region->Bytes == nullptr || region->Start + kRegionSize > Furthest ||
                         std::any_of(Blocks.begin(), Blocks.end(), [&](const Block& b) {
                           return b.Start >= region->Start && b.Start < region->Start + kRegionSize;
                         });
      if (inUse) {
        ++region;
        continue;
      }
      gone.push_back(*region);
      region = Regions.erase(region);
    }
    if (passed.empty() && gone.empty()) return;
    hold.unlock();
    for (const Block& block : passed) Pass(block);
    for (const Region& region : gone) ::munmap(region.Bytes, region.Length);
    hold.lock();
  }

  PlatformFile& File;
  Mutex Lock;
  ConditionVariable Mapping;  // a region's first writer has mapped it, or failed to
  std::vector<Region> Regions;
  std::vector<Block> Blocks;   // those held or not yet passed, a few at a time
  std::uint64_t Furthest = 0;  // the start of the furthest block taken
};

SharedWindows::SharedWindows(PlatformFile& file) : Impl(std::make_unique<State>(file)) {}

SharedWindows::~SharedWindows() = default;

struct ChangeWriter::State {
  State(PlatformFile& file, WriterMode mode, SharedWindows* shared, std::size_t fewestMapped)
      : File(file),
        Mode(mode),
        Shared(shared != nullptr && mode == WriterMode::Store ? shared->Impl.get() : nullptr),
        FewestMapped(fewestMapped) {}
  ~State() { Unmap(); }
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  int Descriptor() const { return static_cast<int>(File.NativeHandle()); }

  // The whole record head at offset lies in the window.
  bool Holds(std::uint64_t offset) const {
    return Window != nullptr && offset >= WindowStart &&
           offset + kRecordHeadSize <= WindowStart + WindowLength;
  }

  void Unmap() {
    if (Window == nullptr) return;
    if (WindowShared) {
      Shared->Leave(WindowStart);
    } else {
      UnmapAndStartWriteBack(Descriptor(), Window, WindowStart, WindowLength, Mode);
    }
    Window = nullptr;
    WindowLength = 0;
    WindowShared = false;
  }

  // Maps the window of the block that holds the record head at offset,
  // clipped to the size the file has now (also returned). No window when the
  // head reaches past the end.
  SystemError MapAt(std::uint64_t offset, std::uint64_t& size) {
    Unmap();
    if (const SystemError error = File.GetSize(size)) return error;
    if (offset >= size || size - offset < kRecordHeadSize) return 0;
    const std::uint64_t block = std::max<std::uint64_t>(kWindowSize, PageSize());
    const std::uint64_t start = offset - offset % block;
    const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(block + PageSize(), size - start));
    if (Shared != nullptr) {
      if (std::uint8_t* window = Shared->Take(start, length)) {
        Window = window;
        WindowStart = start;
        WindowLength = length;
        WindowShared = true;
        return 0;
      }
    }
    void* window = MapWindow(Descriptor(), start, length, Mode);
    if (window == MAP_FAILED) {
      // A file system without shared mappings: positioned calls instead.
      if (errno == ENODEV || errno == EINVAL || errno == EACCES) Unmappable = true;
      return Unmappable ? 0 : LastSystemError();
    }
    Window = static_cast<std::uint8_t*>(window);
    WindowStart = start;
    WindowLength = length;
    return 0;
  }

  // Tests the record head at change.Offset (copied to seen) and stores the
  // byte with one compare-and-swap of the aligned word that holds it, so that
  // a writer changing that word meanwhile makes it test again. The part of
  // the head past that word is tested before and again after; gone by then,
  // the byte is put back unless someone changed it too. Each byte is read
  // by an atomic load: a writer of a neighbouring record, on another thread
  // of this process, may be swapping the word that holds it.
  Verdict StoreAtomically(const ByteChange& change, std::uint8_t* seen) {
    constexpr std::uintptr_t kWordMask = sizeof(std::uint64_t) - 1;
    std::uint8_t* const head = Window + (change.Offset - WindowStart);
    const auto byteAt = [head](std::size_t i) { return __atomic_load_n(head + i, __ATOMIC_RELAXED); };
    const auto address = reinterpret_cast<std::uintptr_t>(head);
    // The window starts on a page, so the word lies inside its pages.
    auto* word = reinterpret_cast<std::uint64_t*>(address & ~kWordMask);
    const std::size_t inWord = address & kWordMask;
    const std::size_t fromWord = std::min(kRecordHeadSize, sizeof(std::uint64_t) - inWord);
    const auto restStands = [&] {
      for (std::size_t i = fromWord; i < kRecordHeadSize; ++i)
        if (byteAt(i) != seen[i]) return false;
      return true;
    };
    std::uint64_t now = __atomic_load_n(word, __ATOMIC_ACQUIRE);
    while (true) {
      std::uint8_t bytes[sizeof(now)];
      std::memcpy(bytes, &now, sizeof(now));
      std::memcpy(seen, bytes + inWord, fromWord);
      for (std::size_t i = fromWord; i < kRecordHeadSize; ++i) seen[i] = byteAt(i);
      const Verdict verdict = Judge(change, seen);
      if (verdict != Verdict::Store || Mode == WriterMode::CheckOnly) return verdict;
      bytes[inWord] = change.Value;
      std::uint64_t wanted = 0;
      std::memcpy(&wanted, bytes, sizeof(wanted));
      if (!__atomic_compare_exchange_n(word, &now, wanted, false, __ATOMIC_SEQ_CST, __ATOMIC_ACQUIRE))
        continue;  // the word changed: `now` holds it, test again
      if (restStands()) return Verdict::Store;
      bytes[inWord] = change.Expected;
      std::uint64_t before = 0;
      std::memcpy(&before, bytes, sizeof(before));
      __atomic_compare_exchange_n(word, &wanted, before, false, __ATOMIC_SEQ_CST, __ATOMIC_RELAXED);
      seen[0] = change.Expected;
      return Verdict::NoRecord;
    }
  }

  // Makes the pages of the window that hold changes from `from` on writable
  // ahead, a run of pages in one call: each would otherwise take two faults
  // (a read for the test, a write for the swap), which cost more than the
  // rest of a dense rewrite. Only pages about to be stored into: a page made
  // writable is written back, and its file's time changes. A hint: where it
  // fails (an old kernel, a file cut short), the stores fault as before.
  void MakeWritableAhead(std::span<const ByteChange> changes, std::size_t from) {
#ifdef MADV_POPULATE_WRITE  // Linux's (5.14 on; older kernels refuse it)
    if (Mode != WriterMode::Store) return;
    const std::uint64_t page = PageSize();
    std::uint64_t runFirst = 0;
    std::uint64_t runEnd = 0;  // pages [runFirst, runEnd), offsets from the window's start
    const auto flush = [&] {
      if (runEnd > runFirst)
        ::madvise(Window + runFirst * page, static_cast<std::size_t>((runEnd - runFirst) * page),
                  MADV_POPULATE_WRITE);
    };
    for (std::size_t i = from; i < changes.size() && Holds(changes[i].Offset); ++i) {
      const std::uint64_t at = (changes[i].Offset - WindowStart) / page;
      if (runEnd > runFirst && at + 1 >= runFirst && at <= runEnd) {
        runFirst = std::min(runFirst, at);
        runEnd = std::max(runEnd, at + 1);
        continue;
      }
      flush();
      runFirst = at;
      runEnd = at + 1;
    }
    flush();
#else
    (void)changes;
    (void)from;
#endif
  }

  StoreResult StoreMapped(std::span<const ByteChange> changes, std::vector<LeftChange>* left);
  StoreResult StoreByCalls(std::span<const ByteChange> changes, std::size_t from, StoreResult result,
                           std::vector<LeftChange>* left);

  PlatformFile& File;
  const WriterMode Mode;
  SharedWindows::State* const Shared;  // nullptr: every window the writer's own
  const std::size_t FewestMapped;
  std::uint8_t* Window = nullptr;
  std::uint64_t WindowStart = 0;
  std::size_t WindowLength = 0;
  bool WindowShared = false;  // Shared's, held until Unmap
  bool Unmappable = false;
  bool AnyStored = false;
};

StoreResult ChangeWriter::State::StoreMapped(std::span<const ByteChange> changes,
                                             std::vector<LeftChange>* left) {
  // Volatile: their values must survive the jump back from the handler.
  volatile std::size_t consumed = 0;
  volatile std::size_t stored = 0;
  volatile std::size_t alreadyHeld = 0;
  volatile std::size_t noRecord = 0;
  volatile std::size_t pastEnd = 0;
  StoreResult result;
  // Stores from change `consumed` on; left at the access that faulted, if one does.
  auto storeLoop = [&] {
    while (consumed < changes.size()) {
      const std::size_t index = consumed;
      const ByteChange& change = changes[index];
      if (!Holds(change.Offset)) {
        MoveBusGuard(nullptr, 0);
        std::uint64_t size = 0;
        result.Error = MapAt(change.Offset, size);
        if (result.Error != 0 || Unmappable) return;
        if (Window == nullptr) {
          if (left != nullptr) left->push_back({index, LeftReason::PastEnd, 0});
          pastEnd = pastEnd + 1;
          consumed = index + 1;
          continue;
        }
        MoveBusGuard(Window, WindowLength);
        MakeWritableAhead(changes, index);
      }
      // What the handler's jump must find in memory (the list of changes left) is there.
      std::atomic_signal_fence(std::memory_order_seq_cst);
      std::uint8_t seen[kRecordHeadSize];
      const Verdict verdict = StoreAtomically(change, seen);
      if (verdict == Verdict::Store) {
        stored = stored + 1;
      } else {
        const bool held = verdict == Verdict::AlreadyHeld;
        if (held) {
          alreadyHeld = alreadyHeld + 1;
        } else {
          noRecord = noRecord + 1;
        }
        if (left != nullptr)
          left->push_back({index, held ? LeftReason::AlreadyHeld : LeftReason::NoRecord, seen[0]});
      }
      consumed = index + 1;
    }
  };
  if (Window != nullptr) MakeWritableAhead(changes, 0);
  // A window kept from the last batch may have been cut short since.
  while (!RunWithBusGuard(Window, Window != nullptr ? WindowLength : 0, storeLoop)) {
    // A page of the window lies past the file's end now, or could not be read.
    Unmap();
    std::uint64_t now = 0;
    result.Error = File.GetSize(now);
    const ByteChange& change = changes[consumed];
    if (result.Error != 0 || (change.Offset < now && now - change.Offset >= kRecordHeadSize)) {
      // Not the end: an I/O error, a full disk.
      if (result.Error == 0) result.Error = EIO;
      result.Stop = StoreStop::Failed;
      break;
    }
    if (left != nullptr) left->push_back({consumed, LeftReason::PastEnd, 0});
    pastEnd = pastEnd + 1;
    consumed = consumed + 1;
  }
  result.Stored = stored;
  result.AlreadyHeld = alreadyHeld;
  result.NoRecord = noRecord;
  result.PastEnd = pastEnd;
  result.Consumed = consumed;
  AnyStored = AnyStored || (stored > 0 && Mode == WriterMode::Store);
  if (result.Stop == StoreStop::Failed) return result;
  if (result.Error != 0) {
    result.Stop = StoreStop::Failed;
  } else if (Unmappable) {
    return StoreByCalls(changes, consumed, result, left);
  }
  return result;
}

// One read and one write a change, by the engine's store: for a few changes,
// and for files that do not map.
StoreResult ChangeWriter::State::StoreByCalls(std::span<const ByteChange> changes, std::size_t from,
                                              StoreResult result, std::vector<LeftChange>* left) {
  StoreOptions options;
  options.CheckOnly = Mode == WriterMode::CheckOnly;
  std::optional<LeftList> list;
  if (left != nullptr) list.emplace(*left, from);
  const StoreResult rest = StoreChanges(File, changes.subspan(from), options, list ? &*list : nullptr);
  if (rest.Stored != 0 && !options.CheckOnly) AnyStored = true;
  result.Stop = rest.Stop;
  result.Error = rest.Error;
  result.ReadFailed = rest.ReadFailed;
  result.Stored += rest.Stored;
  result.AlreadyHeld += rest.AlreadyHeld;
  result.NoRecord += rest.NoRecord;
  result.PastEnd += rest.PastEnd;
  result.Consumed = from + rest.Consumed;
  return result;
}

ChangeWriter::ChangeWriter(PlatformFile& file, WriterMode mode, SharedWindows* shared,
                           std::size_t fewestMapped)
    : Impl(std::make_unique<State>(file, mode, shared, fewestMapped)) {}

ChangeWriter::~ChangeWriter() = default;

StoreResult ChangeWriter::Store(std::span<const ByteChange> changes, std::vector<LeftChange>* left) {
  State& state = *Impl;
  std::uint64_t size = 0;
  if (const SystemError error = state.File.GetSize(size)) return {StoreStop::Failed, error};
  // Shortened since the last batch: the window would reach past the end.
  if (state.Window != nullptr && state.WindowStart + state.WindowLength > size) state.Unmap();
  if (state.Unmappable || (state.Window == nullptr && changes.size() < state.FewestMapped))
    return state.StoreByCalls(changes, 0, {}, left);
  return state.StoreMapped(changes, left);
}

SystemError ChangeWriter::Finish() {
  State& state = *Impl;
  state.Unmap();
  if (!state.AnyStored) return 0;
  state.AnyStored = false;
  return state.File.Flush();
}

}  // namespace glyphwright::cli
