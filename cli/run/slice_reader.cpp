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

#include "aligned_buffer.h"
#include "bus_guard.h"
#include "file_mapping.h"
#include "font_record.h"
#include "scan.h"

namespace glyphwright::cli {
namespace {

// A smaller file is read: a mapping costs more than the copy it saves.
constexpr std::uint64_t kSmallestMappedFile = std::uint64_t{1} << 20;
// Large enough that a mapping costs little per byte, small enough that the
// pages of the window being scanned and the next stay a small part of the process.
constexpr std::size_t kWindowSize = std::size_t{4} << 20;
// The probe's reads, as big as the slices read by default; and the stretches
// it times, spread over the file: the cache holds some parts of a file in
// large pages and others in small ones, and a mapping's faults differ by far.
constexpr std::size_t kProbeSlice = std::size_t{256} << 10;
constexpr std::uint64_t kProbeSpots = 4;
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

// Drops what the probe's scans find: only their time counts.
class DroppedRecords final : public RecordSink {
 public:
  bool OnRecord(const FontRecord&) override { return true; }
};

// Times a few stretches of the file scanned both ways, each after one read
// that brings it into the cache: read in slices into a buffer, where the
// search then finds the bytes in the processor's cache, and through a
// mapping, where the search reads them from memory after the faults that map
// the pages. Which costs less differs by machine, by far: a hypervisor that
// shadows page tables makes each fault dear.
bool MappingCostsLess(PlatformFile& file, std::uint64_t size) {
  const AlignedBuffer buffer(kProbeSlice);
  if (!buffer.Made()) return false;
  std::uint8_t* const copy = buffer.Bytes().data();
  const auto readSpot = [&](std::uint64_t from, std::size_t length, RecordSink* sink) {
    for (std::size_t at = 0; at < length; at += kProbeSlice) {
      const std::size_t piece = std::min(kProbeSlice, length - at);
      if (file.ReadAt(from + at, {copy, piece}).Count != piece) return false;
      if (sink != nullptr) ScanBuffer({copy, piece}, from + at, 0, piece, *sink);
    }
    return true;
  };
  DroppedRecords dropped;
  MonotonicClock::duration read{}, mapped{};
  const std::uint64_t windows = std::max<std::uint64_t>(size / kWindowSize, 1);
  for (std::uint64_t spot = 0; spot < kProbeSpots; ++spot) {
    const std::uint64_t from = windows * spot / kProbeSpots * kWindowSize;
    if (spot != 0 && from == 0) break;
    const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(size - from, kWindowSize));
    if (!readSpot(from, length, nullptr)) return false;
    const auto readFrom = MonotonicClock::now();
    if (!readSpot(from, length, &dropped)) return false;
    read += MonotonicClock::now() - readFrom;
    const auto mapFrom = MonotonicClock::now();
    FileMapping mapping;
    if (!mapping.Map(file, from, length)) return false;
    const std::uint8_t* bytes = mapping.Bytes();
    auto scan = [&] { ScanBuffer({bytes, length}, from, 0, length, dropped); };
    const bool scanned = RunWithBusGuard(bytes, length, scan);
    mapping.Unmap();
    if (!scanned) return false;
    mapped += MonotonicClock::now() - mapFrom;
  }
  return mapped < read;
}

Mutex ChoiceLock;
MappingChoice Choice = MappingChoice::Probe;  // once probed, Always or Never

bool MappingsChosen(PlatformFile& file, std::uint64_t size) {
  std::lock_guard lock(ChoiceLock);
  if (Choice == MappingChoice::Probe)
    Choice = MappingCostsLess(file, size) ? MappingChoice::Always : MappingChoice::Never;
  return Choice == MappingChoice::Always;
}

}  // namespace

void ChooseMappings(MappingChoice choice) {
  std::lock_guard lock(ChoiceLock);
  Choice = choice;
}

std::size_t SliceReader::Begin(PlatformFile& file, std::uint64_t size, std::size_t sliceSize,
                               std::size_t threads, std::size_t widest) {
  End();
  File = &file;
  Size = size;
  SliceSize = std::max<std::size_t>(sliceSize, 1);
  SlicesPerWindow = 0;
  MappingFailed = false;
  if (kFileMappings && threads <= kMostThreadsMapping && size >= kSmallestMappedFile && MayMap(file) &&
      MappingsChosen(file, size)) {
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
  const std::uint8_t* bytes = Acquire(start);
  if (bytes == nullptr) return ScanByRead(start, wanted, length, scratch, sink, 0);
  const SliceScan scan = ScanMapped(bytes, start, wanted, length, scratch, sink);
  Release(start);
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
    auto collect = [&] { ScanBuffer({bytes, wanted}, start, first, length, batch); };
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
