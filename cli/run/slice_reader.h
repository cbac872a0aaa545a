// Reads a big regular file's slices for the scan, on one thread or several.
// A file scanned by one thread, on POSIX, goes through shared read-only
// mappings of 4 MiB windows, each unmapped as soon as its slices are scanned,
// so that what is resident stays a few MiB whatever the file's size; a file
// cut short under a mapping is read again by calls from where the mapping
// failed. Every other file (several threads, Windows, small files, special
// file systems, a mapping that fails) by positioned reads into the caller's
// buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "byte_file.h"
#include "file_mapping.h"
#include "record_sink.h"
#include "threads.h"

namespace glyphwright::cli {

// Given to Begin as the threads: the caller reads each slice's bytes in
// scratch after its scan, so every slice is read, none mapped.
inline constexpr std::size_t kThreadsNeedingBytes = std::numeric_limits<std::size_t>::max();

// Whether a file that one thread scans goes through mappings. On most
// machines a mapping costs a little less than copying the bytes out; under a
// hypervisor that shadows page tables, where each page's first touch exits
// to it, several times more. Probe finds out from the run's first windows,
// scanned one way or the other in turn (mapping_choice.h).
enum class MappingChoice { Probe, Always, Never };

// For the whole process, before the first Begin (tests and the environment).
void ChooseMappings(MappingChoice choice);

struct SliceScan {
  // Bytes from start that were there: fewer than the slice's length only
  // when the file ended sooner.
  std::size_t Count = 0;
  SystemError Error = 0;  // a read failed (records before it may have been handed on)
  bool Stopped = false;   // the sink asked to stop
};

class SliceReader {
 public:
  SliceReader() = default;
  ~SliceReader() { End(); }
  SliceReader(const SliceReader&) = delete;
  SliceReader& operator=(const SliceReader&) = delete;

  // file stays open until End; size is the one told when it was opened;
  // threads is how many will scan it at once, which decides between mappings
  // and reads (any number may, either way). Returns the slice size to scan it in: sliceSize,
  // or where the file maps, a power of two up to a window's bytes but no more
  // than widest, so that each hand-off between threads carries more. Slice i is
  // [i * that, (i + 1) * that).
  std::size_t Begin(PlatformFile& file, std::uint64_t size, std::size_t sliceSize, std::size_t threads,
                    std::size_t widest);

  // Hands the sink each record whose charset byte lies in [start, start +
  // length), as ScanBuffer over the bytes [start, start + wanted) that are
  // there: wanted reaches kRecordSpan past the slice, or to the file's end.
  // scratch holds more than kRecordSpan bytes (it is read into, in pieces,
  // where a mapping cannot be used). Each slice once, from any thread.
  SliceScan Scan(std::uint64_t start, std::size_t wanted, std::size_t length, std::span<std::uint8_t> scratch,
                 RecordSink& sink);

  // Unmaps what is still mapped (slices never scanned).
  void End();

  // Whether Begin chose mappings (for tests).
  bool Maps() const { return kFileMappings && SlicesPerWindow != 0; }

 private:
  // One mapped window, from its first slice's scan until its last slice's.
  struct Window {
    std::size_t Index = 0;
    FileMapping Bytes;             // from a page boundary
    std::uint64_t BaseOffset = 0;  // in the file
    std::size_t Users = 0;
    std::size_t SlicesLeft = 0;
  };

  const std::uint8_t* Acquire(std::uint64_t start);
  void Release(std::uint64_t start);
  SliceScan ScanMapped(const std::uint8_t* bytes, std::uint64_t start, std::size_t wanted, std::size_t length,
                       std::span<std::uint8_t> scratch, RecordSink& sink);
  SliceScan ScanByRead(std::uint64_t start, std::size_t wanted, std::size_t length,
                       std::span<std::uint8_t> scratch, RecordSink& sink, std::size_t first);

  PlatformFile* File = nullptr;
  std::uint64_t Size = 0;
  std::size_t SliceSize = 1;
  std::size_t SlicesPerWindow = 0;  // 0: every slice by reads

  Mutex Lock;
  std::vector<Window> Windows;  // few: the ones the workers are in
  bool MappingFailed = false;   // the rest goes by reads
};

}  // namespace glyphwright::cli
