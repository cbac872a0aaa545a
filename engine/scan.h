// Finds every font record in a file and hands each to a sink, in ascending offset.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "byte_file.h"
#include "record_sink.h"
#include "status.h"

namespace glyphwright {

// Size of one read; a record split between two blocks is still found.
inline constexpr std::size_t kScanBlockSize = 65536;

// Opens the file and scans it from its start. On a failure the sink has had
// the records found so far and the result says what failed and why.
ScanResult ScanFile(const PathChar* path, RecordSink& sink);

// The same over a file already open for reading, from its current position
// to its end, with offsets counted from that position; it only reads, so a
// stream will do.
ScanResult ScanByteFile(ByteFile& file, RecordSink& sink);

struct BufferScan {
  std::uint64_t Found = 0;
  bool Stopped = false;  // the sink asked to stop
};

// Hands the sink each record whose charset byte lies at an index in
// [first, last) of bytes, bytes[0] being at file offset start. A signature
// must lie wholly inside bytes, and a face is cut where bytes end: bytes must
// reach kRecordSpan past last - 1, or the file's end. So a file split into
// slices, each read with that much more, gives every record exactly once.
BufferScan ScanBuffer(std::span<const std::uint8_t> bytes, std::uint64_t start, std::size_t first,
                      std::size_t last, RecordSink& sink);

}  // namespace glyphwright
