#include "scan.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "font_record.h"
#include "signature_search.h"

namespace glyphwright {
namespace {

// Bytes kept from one window for the next: every record whose charset byte
// lies among them is reported from the next window, where its face is whole.
constexpr std::size_t kCarrySize = kRecordSpan;
constexpr std::size_t kBlockAlignment = 64;
// The carried bytes sit just in front of the block, which starts on a cache
// line: the system copies faster to an aligned destination.
constexpr std::size_t kCarryRoom = (kCarrySize + kBlockAlignment - 1) / kBlockAlignment * kBlockAlignment;

}  // namespace

BufferScan ScanBuffer(std::span<const std::uint8_t> bytes, std::uint64_t start, std::size_t first,
                      std::size_t last, RecordSink& sink) {
  BufferScan scan;
  if (first >= last) return scan;
  const std::uint8_t* const data = bytes.data();
  const std::size_t size = bytes.size();
  // The signature follows the charset byte, so it is searched from first + 1
  // and no later than the byte after last - 1.
  const std::size_t searchEnd = std::min(size, last + kSignatureSize);
  for (std::size_t p = FindSignature(data, first + kSignatureFromCharset, searchEnd); p < searchEnd;
       p = FindSignature(data, p + 1, searchEnd)) {
    const std::size_t charsetIndex = p - kSignatureFromCharset;
    const std::size_t lengthIndex = charsetIndex + kLengthFromCharset;
    FontRecord record;
    record.Offset = start + charsetIndex;
    record.CharsetByte = data[charsetIndex];
    if (lengthIndex < size) {
      // A face cut off by the end of the bytes is the part that is there.
      const std::size_t stated = data[lengthIndex];
      const std::size_t present = std::min(stated, size - lengthIndex - 1);
      record.Face = {reinterpret_cast<const char*>(data + lengthIndex + 1), present};
    }
    ++scan.Found;
    if (!sink.OnRecord(record)) {
      scan.Stopped = true;
      break;
    }
  }
  return scan;
}

ScanResult ScanByteFile(ByteFile& file, RecordSink& sink) {
  ScanResult result;
  alignas(kBlockAlignment) std::array<std::uint8_t, kCarryRoom + kScanBlockSize> storage;
  std::uint8_t* const block = storage.data() + kCarryRoom;
  std::size_t carried = 0;
  std::uint64_t windowStart = 0;  // offset of the window's first byte
  for (;;) {
    const IoResult read = file.Read({block, kScanBlockSize});
    result.BytesRead += read.Count;
    if (read.Error != 0) {
      // The bytes before the failure may end in half a record: none of them is listed.
      result.Status = EngineStatus::ReadFailed;
      result.Error = read.Error;
      return result;
    }
    const bool atEnd = read.Count == 0;
    const std::uint8_t* const window = block - carried;
    const std::size_t windowSize = carried + read.Count;
    // Records whose face may still go on in the next block wait for it.
    const std::size_t complete = atEnd ? windowSize : windowSize - std::min(windowSize, kCarrySize);
    const BufferScan found = ScanBuffer({window, windowSize}, windowStart, 0, complete, sink);
    result.RowsFound += found.Found;
    if (found.Stopped) return result;
    if (atEnd) break;
    const std::size_t keep = windowSize - complete;
    std::memmove(block - keep, window + complete, keep);
    windowStart += complete;
    carried = keep;
  }
  return result;
}

ScanResult ScanFile(const PathChar* path, RecordSink& sink) {
  ScanResult result;
  const PathProbe probe = ProbePath(path);
  result.Status = PathStatus(probe);
  result.Error = probe.Error;
  if (result.Status != EngineStatus::Ok) return result;
  PlatformFile file;
  if (SystemError error = file.Open(path, FileAccess::Read)) {
    result.Status = EngineStatus::OpenFailed;
    result.Error = error;
    return result;
  }
  return ScanByteFile(file, sink);
}

}  // namespace glyphwright
