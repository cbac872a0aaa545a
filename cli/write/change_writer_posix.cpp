// Stores changes through a small shared mapping of the pages that hold them.
// Another process may shorten the file at any time: a load or a store in a
// page past the new end raises SIGBUS, which is caught (only for the window
// being stored into, on the storing thread); the change it met is then left
// as past the end, and the batch goes on from a fresh window.
// Where a file cannot be mapped, positioned reads and writes do the same,
// each checked against the size just read.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>

#include "bus_guard.h"
#include "change_writer.h"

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

}  // namespace

struct ChangeWriter::State {
  State(PlatformFile& file, WriterMode mode) : File(file), Mode(mode) {}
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
    ::munmap(Window, WindowLength);
#ifdef SYNC_FILE_RANGE_WRITE
    // The window's stores begin to go to the disk now, beside the rest of the
    // run, so that the fsync at the end has less to wait for.
    if (Mode == WriterMode::Store)
      ::sync_file_range(Descriptor(), static_cast<off_t>(WindowStart), static_cast<off_t>(WindowLength),
                        SYNC_FILE_RANGE_WRITE);
#endif
    Window = nullptr;
    WindowLength = 0;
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
    const int protection = Mode == WriterMode::Store ? PROT_READ | PROT_WRITE : PROT_READ;
    void* window = ::mmap(nullptr, length, protection, MAP_SHARED, Descriptor(), static_cast<off_t>(start));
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
  // the byte is put back unless someone changed it too.
  Verdict StoreAtomically(const ByteChange& change, std::uint8_t* seen) {
    constexpr std::uintptr_t kWordMask = sizeof(std::uint64_t) - 1;
    volatile std::uint8_t* head = Window + (change.Offset - WindowStart);
    const auto address = reinterpret_cast<std::uintptr_t>(head);
    // The window starts on a page, so the word lies inside its pages.
    auto* word = reinterpret_cast<std::uint64_t*>(address & ~kWordMask);
    const std::size_t inWord = address & kWordMask;
    const std::size_t fromWord = std::min(kRecordHeadSize, sizeof(std::uint64_t) - inWord);
    const auto restStands = [&] {
      for (std::size_t i = fromWord; i < kRecordHeadSize; ++i)
        if (head[i] != seen[i]) return false;
      return true;
    };
    std::uint64_t now = __atomic_load_n(word, __ATOMIC_ACQUIRE);
    while (true) {
      std::uint8_t bytes[sizeof(now)];
      std::memcpy(bytes, &now, sizeof(now));
      std::memcpy(seen, bytes + inWord, fromWord);
      for (std::size_t i = fromWord; i < kRecordHeadSize; ++i) seen[i] = head[i];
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
  std::uint8_t* Window = nullptr;
  std::uint64_t WindowStart = 0;
  std::size_t WindowLength = 0;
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

// One read and one write a change, by the engine's store: the slow way, for
// files that do not map.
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

ChangeWriter::ChangeWriter(PlatformFile& file, WriterMode mode) : Impl(std::make_unique<State>(file, mode)) {}

ChangeWriter::~ChangeWriter() = default;

StoreResult ChangeWriter::Store(std::span<const ByteChange> changes, std::vector<LeftChange>* left) {
  State& state = *Impl;
  std::uint64_t size = 0;
  if (const SystemError error = state.File.GetSize(size)) return {StoreStop::Failed, error};
  // Shortened since the last batch: the window would reach past the end.
  if (state.Window != nullptr && state.WindowStart + state.WindowLength > size) state.Unmap();
  if (state.Unmappable) return state.StoreByCalls(changes, 0, {}, left);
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
