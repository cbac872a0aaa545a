// Stores changes through a small shared mapping of the pages that hold them.
// Another process may shorten the file at any time: a load or a store in a
// page past the new end raises SIGBUS, which is caught (only for the window
// being stored into, on the storing thread) and ends the batch as FileShrank.
// Where a file cannot be mapped, positioned reads and writes do the same,
// each checked against the size just read.
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <csignal>
#include <cstdint>

#include "change_writer.h"

namespace glyphwright::cli {
namespace {

constexpr std::size_t kWindowSize = 1u << 20;

// Armed while a batch stores into [Begin, End) on this thread.
struct BusGuard {
  sigjmp_buf Resume;
  volatile std::uintptr_t Begin = 0;
  volatile std::uintptr_t End = 0;

  void Arm(const std::uint8_t* window, std::size_t length) {
    Begin = reinterpret_cast<std::uintptr_t>(window);
    End = Begin + length;
  }
  void Disarm() {
    Begin = 0;
    End = 0;
  }
};

thread_local BusGuard tBusGuard;
struct sigaction gPreviousBusAction {};

void OnBusError(int, siginfo_t* info, void*) {
  BusGuard& guard = tBusGuard;
  const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
  if (info->si_code > 0 && address >= guard.Begin && address < guard.End) siglongjmp(guard.Resume, 1);
  // Not ours: whoever had the signal before gets it, by default a core dump,
  // when the faulting instruction runs again on return.
  ::sigaction(SIGBUS, &gPreviousBusAction, nullptr);
  if (info->si_code <= 0) ::raise(SIGBUS);
}

void InstallBusHandler() {
  static const bool installed = [] {
    struct sigaction action {};
    action.sa_sigaction = OnBusError;
    action.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    return ::sigaction(SIGBUS, &action, &gPreviousBusAction) == 0;
  }();
  (void)installed;
}

std::uint64_t PageSize() {
  static const auto size = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
  return size;
}

SystemError LastError() {
  return static_cast<SystemError>(errno);
}

}  // namespace

struct ChangeWriter::State {
  explicit State(PlatformFile& file) : File(file) {}
  ~State() { Unmap(); }
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  int Descriptor() const { return static_cast<int>(File.NativeHandle()); }

  bool Holds(std::uint64_t offset) const {
    return Window != nullptr && offset >= WindowStart && offset - WindowStart < WindowLength;
  }

  void Unmap() {
    if (Window == nullptr) return;
    ::munmap(Window, WindowLength);
    Window = nullptr;
    WindowLength = 0;
  }

  // Maps the window that starts at offset's page, clipped to the size the
  // file has now (also returned). No window when offset lies past the end.
  SystemError MapAt(std::uint64_t offset, std::uint64_t& size) {
    Unmap();
    if (const SystemError error = File.GetSize(size)) return error;
    if (offset >= size) return 0;
    const std::uint64_t start = offset - offset % PageSize();
    const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(kWindowSize, size - start));
    void* window =
        ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, Descriptor(), static_cast<off_t>(start));
    if (window == MAP_FAILED) {
      // A file system without shared mappings: positioned writes instead.
      if (errno == ENODEV || errno == EINVAL || errno == EACCES) Unmappable = true;
      return Unmappable ? 0 : LastError();
    }
    Window = static_cast<std::uint8_t*>(window);
    WindowStart = start;
    WindowLength = length;
    return 0;
  }

  StoreResult StoreMapped(std::span<const ByteChange> changes, std::uint64_t size,
                          std::vector<std::size_t>* leftAlone);
  StoreResult StoreByCalls(std::span<const ByteChange> changes, std::size_t from, StoreResult result,
                           std::vector<std::size_t>* leftAlone);

  PlatformFile& File;
  std::uint8_t* Window = nullptr;
  std::uint64_t WindowStart = 0;
  std::size_t WindowLength = 0;
  bool Unmappable = false;
  bool AnyStored = false;
};

StoreResult ChangeWriter::State::StoreMapped(std::span<const ByteChange> changes, std::uint64_t size,
                                             std::vector<std::size_t>* leftAlone) {
  StoreResult result;
  // Volatile: their values must survive the jump back from the handler.
  volatile std::size_t consumed = 0;
  volatile std::size_t stored = 0;
  volatile std::size_t changed = 0;
  if (sigsetjmp(tBusGuard.Resume, 0) != 0) {
    // A page of the window lies past the file's end now.
    tBusGuard.Disarm();
    Unmap();
    AnyStored = AnyStored || stored > 0;
    result.Stored = stored;
    result.Changed = changed;
    result.Consumed = consumed;
    std::uint64_t now = 0;
    result.Error = File.GetSize(now);
    if (result.Error == 0 && changes[consumed].Offset >= now) {
      result.Stop = StoreStop::FileShrank;
    } else {
      // The page could not be read or written for another reason (an I/O error, a full disk).
      result.Stop = StoreStop::Failed;
      if (result.Error == 0) result.Error = EIO;
    }
    return result;
  }
  // A window kept from the last batch may have been cut short since.
  if (Window != nullptr) tBusGuard.Arm(Window, WindowLength);
  while (consumed < changes.size()) {
    const ByteChange& change = changes[consumed];
    if (!Holds(change.Offset)) {
      tBusGuard.Disarm();
      result.Error = MapAt(change.Offset, size);
      if (result.Error != 0 || change.Offset >= size || Unmappable) break;
      tBusGuard.Arm(Window, WindowLength);
    }
    volatile std::uint8_t* byte = Window + (change.Offset - WindowStart);
    if (*byte == change.Expected) {
      *byte = change.Value;
      stored = stored + 1;
    } else {
      changed = changed + 1;
      if (leftAlone != nullptr) leftAlone->push_back(std::size_t{consumed});
    }
    consumed = consumed + 1;
  }
  tBusGuard.Disarm();
  AnyStored = AnyStored || stored > 0;
  result.Stored = stored;
  result.Changed = changed;
  result.Consumed = consumed;
  if (result.Error != 0) {
    result.Stop = StoreStop::Failed;
  } else if (Unmappable) {
    return StoreByCalls(changes, consumed, result, leftAlone);
  } else if (consumed < changes.size()) {
    result.Stop = StoreStop::FileShrank;
  }
  return result;
}

// One pread and one pwrite a change, each offset checked against a size read
// at most a window's span before: the slow way, for files that do not map.
StoreResult ChangeWriter::State::StoreByCalls(std::span<const ByteChange> changes, std::size_t from,
                                              StoreResult result, std::vector<std::size_t>* leftAlone) {
  std::uint64_t size = 0;
  std::uint64_t sizeCheckedAt = 0;
  bool sizeKnown = false;
  for (std::size_t i = from; i < changes.size(); ++i) {
    const ByteChange& change = changes[i];
    if (!sizeKnown || change.Offset - sizeCheckedAt >= kWindowSize || change.Offset >= size) {
      if ((result.Error = File.GetSize(size)) != 0) break;
      sizeKnown = true;
      sizeCheckedAt = change.Offset;
    }
    if (change.Offset >= size) {
      result.Stop = StoreStop::FileShrank;
      return result;
    }
    std::uint8_t byte = 0;
    const IoResult read = File.ReadAt(change.Offset, {&byte, 1});
    if (read.Error != 0) {
      result.Error = read.Error;
      break;
    }
    if (read.Count == 0) {
      result.Stop = StoreStop::FileShrank;
      return result;
    }
    if (byte != change.Expected) {
      if (leftAlone != nullptr) leftAlone->push_back(i);
      ++result.Changed;
      ++result.Consumed;
      continue;
    }
    ssize_t put = -1;
    do {
      put = ::pwrite(Descriptor(), &change.Value, 1, static_cast<off_t>(change.Offset));
    } while (put < 0 && errno == EINTR);
    if (put != 1) {
      result.Error = put < 0 ? LastError() : static_cast<SystemError>(EIO);
      break;
    }
    AnyStored = true;
    ++result.Stored;
    ++result.Consumed;
  }
  if (result.Error != 0) result.Stop = StoreStop::Failed;
  return result;
}

ChangeWriter::ChangeWriter(PlatformFile& file) : Impl(std::make_unique<State>(file)) {}

ChangeWriter::~ChangeWriter() = default;

StoreResult ChangeWriter::Store(std::span<const ByteChange> changes, std::vector<std::size_t>* leftAlone) {
  State& state = *Impl;
  InstallBusHandler();
  std::uint64_t size = 0;
  if (const SystemError error = state.File.GetSize(size)) return {StoreStop::Failed, error, 0, 0, 0};
  // Shortened since the last batch: the window would reach past the end.
  if (state.Window != nullptr && state.WindowStart + state.WindowLength > size) state.Unmap();
  if (state.Unmappable) return state.StoreByCalls(changes, 0, {}, leftAlone);
  return state.StoreMapped(changes, size, leftAlone);
}

SystemError ChangeWriter::Finish() {
  State& state = *Impl;
  state.Unmap();
  if (!state.AnyStored) return 0;
  state.AnyStored = false;
  return state.File.Flush();
}

}  // namespace glyphwright::cli
