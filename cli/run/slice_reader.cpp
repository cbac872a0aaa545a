// A window is mapped by the first scan that needs it and unmapped by the
// last one to finish a slice in it; slices are taken in order, so at most one
// window per thread and the next one are mapped at a time. The
// scan reads the mapping only while a guard catches SIGBUS, and copies each
// record out before the sink sees it: a fault never lands inside the sink.
// Bytes past the end of a file cut short read as zeros in its last page, so
// a batch of records is handed on only if the file still holds all of them.
#include "slice_reader.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <mutex>

#include "bus_guard.h"
#include "file_mapping.h"
#include "font_record.h"
#include "mapping_choice.h"
#include "scan.h"

namespace glyphwright::cli {
namespace {

// A smaller file is read: a mapping costs more than the copy it saves.
constexpr std::uint64_t kSmallestMappedFile = std::uint64_t{1} << 20;
// Large enough that a mapping costs little per byte, small enough that the
// pages of the window being scanned and the next stay a small part of the process.
constexpr std::size_t kWindowSize = std::size_t{4} << 20;
// From two threads up, reads scale with them and mappings do not: every unmap
// waits for each processor that runs another thread of the process (in a
// virtual machine a costly interrupt each), and faults queue on one lock.
constexpr std::size_t kMostThreadsMapping = 1;

// Records copied out of a mapping, handed to the sink once the guard is gone.
class RecordBatch final : public RecordSink {
 public:
  static constexpr std::size_t kRecords = 512;
  static constexpr std::size_t kFaceBytes = 24u << 10;

  bool OnRecord(const FontRecord& record) override {
    Entry& entry = Entries[Count++];
    entry.Offset = record.Offset;
    entry.CharsetByte = record.CharsetByte;
    entry.FaceAt = static_cast<std::uint32_t>(FacesUsed);
    entry.FaceLength = static_cast<std::uint16_t>(record.Face.size());
    std::memcpy(Faces.data() + FacesUsed, record.Face.data(), record.Face.size());
    FacesUsed += record.Face.size();
    Reach = std::max(Reach, record.Offset + kFaceFromCharset + record.Face.size());
    return !Full();
  }

  bool Full() const { return Count == kRecords || Faces.size() - FacesUsed < kMaxFaceLength; }
  bool Empty() const { return Count == 0; }
  std::size_t Size() const { return Count; }
  // The end of the bytes the records were read from.
  std::uint64_t End() const { return Reach; }

  FontRecord At(std::size_t index) const {
    const Entry& entry = Entries[index];
    return {entry.Offset,
            entry.CharsetByte,
            {reinterpret_cast<const char*>(Faces.data() + entry.FaceAt), entry.FaceLength}};
  }
  std::uint64_t LastOffset() const { return Entries[Count - 1].Offset; }

  void Clear() {
    Count = 0;
    FacesUsed = 0;
    Reach = 0;
  }

 private:
  struct Entry {
    std::uint64_t Offset;
    std::uint32_t FaceAt;
    std::uint16_t FaceLength;
    std::uint8_t CharsetByte;
  };
  std::array<Entry, kRecords> Entries;
  std::array<std::uint8_t, kFaceBytes> Faces;
  std::size_t Count = 0;
  std::size_t FacesUsed = 0;
  std::uint64_t Reach = 0;
};

// Linux maps up to 64 KiB of pages already in the cache around each fault
// (its default). One byte read in each such stretch before the search takes
// a window's faults in one sweep: together they cost less than spread through
// the search, where each breaks its stream from memory, and less than
// MAP_POPULATE, which walks every page once more after its faults.
constexpr std::size_t kFaultAround = std::size_t{64} << 10;

void FaultIn(const std::uint8_t* bytes, std::size_t length) {
  for (std::size_t at = 0; at < length; at += kFaultAround)
    static_cast<void>(*static_cast<const volatile std::uint8_t*>(bytes + at));
}

}  // namespace

std::size_t SliceReader::Begin(PlatformFile& file, std::uint64_t size, std::size_t sliceSize,
                               std::size_t threads, std::size_t widest) {
  End();
  File = &file;
  Size = size;
  SliceSize = std::max<std::size_t>(sliceSize, 1);
  SlicesPerWindow = 0;
  MappingFailed = false;
  if (kFileMappings && threads <= kMostThreadsMapping && size >= kSmallestMappedFile && MayMap(file) &&
      MappingsAllowed()) {
    // A power of two, so that each slice starts on a large page of the cache.
    SliceSize = std::max(SliceSize, std::bit_floor(std::min(kWindowSize, std::max<std::size_t>(widest, 1))));
    SlicesPerWindow = std::max<std::size_t>(kWindowSize / SliceSize, 1);
  }
  return SliceSize;
}

void SliceReader::End() {
  std::vector<Window> left;
  {
    std::lock_guard lock(Lock);
    left.swap(Windows);
  }
}

SliceScan SliceReader::Scan(std::uint64_t start, std::size_t wanted, std::size_t length,
                            std::span<std::uint8_t> scratch, RecordSink& sink) {
  if (!Maps()) return ScanByRead(start, wanted, length, scratch, sink, 0);
  const WindowPlan plan = WindowPlan::For(SlicesPerWindow == 1);
  const std::uint8_t* bytes = plan.Maps() ? Acquire(start) : nullptr;
  SliceScan scan;
  if (bytes == nullptr) {
    scan = ScanByRead(start, wanted, length, scratch, sink, 0);
  } else {
    scan = ScanMapped(bytes, start, wanted, length, scratch, sink);
    Release(start);
  }
  plan.Done(wanted, scan, plan.Maps() == (bytes != nullptr));
  return scan;
}

SliceScan SliceReader::ScanByRead(std::uint64_t start, std::size_t wanted, std::size_t length,
                                  std::span<std::uint8_t> scratch, RecordSink& sink, std::size_t first) {
  // In pieces of the scratch, each read with kRecordSpan more than it scans.
  const std::size_t step = scratch.size() - kRecordSpan;
  std::size_t at = first;
  for (;;) {
    const std::size_t piece = std::min(scratch.size(), wanted - std::min(wanted, at));
    const IoResult read = File->ReadAt(start + at, scratch.first(piece));
    if (read.Error != 0) return {at, read.Error, false};
    const std::size_t records = std::min({step, length - std::min(length, at), read.Count});
    const BufferScan found = ScanBuffer({scratch.data(), read.Count}, start + at, 0, records, sink);
    if (found.Stopped) return {at + read.Count, 0, true};
    if (read.Count < piece || at + step >= length) return {at + read.Count, 0, false};
    at += step;
  }
}

const std::uint8_t* SliceReader::Acquire(std::uint64_t start) {
  const std::size_t index = static_cast<std::size_t>(start / SliceSize / SlicesPerWindow);
  std::lock_guard lock(Lock);
  if (MappingFailed) return nullptr;
  auto window =
      std::find_if(Windows.begin(), Windows.end(), [&](const Window& w) { return w.Index == index; });
  if (window == Windows.end()) {
    const std::uint64_t windowBytes = std::uint64_t{SlicesPerWindow} * SliceSize;
    const std::uint64_t first = index * windowBytes;
    const std::uint64_t base = first - first % FileMapping::Alignment();
    const std::uint64_t end = std::min(Size, first + windowBytes + kRecordSpan);
    FileMapping mapping;
    if (!mapping.Map(*File, base, static_cast<std::size_t>(end - base))) {
      // Out of address space or a file system that does not map: reads from here on.
      MappingFailed = true;
      return nullptr;
    }
    const std::uint64_t slices = (Size - 1) / SliceSize + 1;
    Window made;
    made.Index = index;
    made.Bytes = std::move(mapping);
    made.BaseOffset = base;
    made.SlicesLeft =
        static_cast<std::size_t>(std::min<std::uint64_t>(SlicesPerWindow, slices - first / SliceSize));
    Windows.push_back(std::move(made));
    window = Windows.end() - 1;
  }
  ++window->Users;
  return window->Bytes.Bytes() + (start - window->BaseOffset);
}

void SliceReader::Release(std::uint64_t start) {
  const std::size_t index = static_cast<std::size_t>(start / SliceSize / SlicesPerWindow);
  Window done;  // unmapped outside the lock: an unmap waits for every processor that ran this process
  {
    std::lock_guard lock(Lock);
    auto window =
        std::find_if(Windows.begin(), Windows.end(), [&](const Window& w) { return w.Index == index; });
    --window->Users;
    --window->SlicesLeft;
    if (window->Users != 0 || window->SlicesLeft != 0) return;
    done = std::move(*window);
    Windows.erase(window);
  }
}

SliceScan SliceReader::ScanMapped(const std::uint8_t* bytes, std::uint64_t start, std::size_t wanted,
                                  std::size_t length, std::span<std::uint8_t> scratch, RecordSink& sink) {
  RecordBatch batch;
  std::size_t first = 0;  // the next charset byte's index
  for (;;) {
    batch.Clear();
    auto collect = [&] {
      if (first == 0) FaultIn(bytes, wanted);
      ScanBuffer({bytes, wanted}, start, first, length, batch);
    };
    if (!RunWithBusGuard(bytes, wanted, collect))
      return ScanByRead(start, wanted, length, scratch, sink, first);
    if (batch.Empty()) return {wanted, 0, false};
    std::uint64_t size = 0;
    if (File->GetSize(size) != 0 || size < std::min(batch.End(), start + wanted))
      return ScanByRead(start, wanted, length, scratch, sink, first);
    for (std::size_t i = 0; i < batch.Size(); ++i) {
      if (!sink.OnRecord(batch.At(i))) return {wanted, 0, true};
    }
    if (!batch.Full()) return {wanted, 0, false};
    first = static_cast<std::size_t>(batch.LastOffset() - start) + 1;
  }
}

}  // namespace glyphwright::cli
