#include "scan.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "charset_table.h"
#include "font_record.h"
#include "signature_search.h"

namespace glyphwright {
namespace {

// The last bytes of a block go in front of the next one, so that a record
// whose charset byte and signature straddle the border is found once.
constexpr std::size_t kCarrySize = kSignatureSize;
constexpr std::size_t kBlockAlignment = 64;
static_assert(kCarrySize <= kBlockAlignment);

// Takes the record's length byte and face name from the window where they lie
// in it; a name that runs past the block is copied and the rest read from the file.
SystemError ReadFace(ByteFile& file, const std::uint8_t* window, std::size_t windowSize,
                     std::uint64_t windowStart, std::size_t charsetIndex, FontRecord& record) {
  const std::size_t lengthIndex = charsetIndex + kLengthFromCharset;
  std::size_t stated = 0;
  std::size_t taken = 0;
  std::uint64_t restAt = windowStart + lengthIndex;
  bool lengthKnown = false;
  if (lengthIndex < windowSize) {
    stated = window[lengthIndex];
    lengthKnown = true;
    taken = std::min(stated, windowSize - lengthIndex - 1);
    const char* inWindow = reinterpret_cast<const char*>(window + lengthIndex + 1);
    if (taken == stated) {
      record.Face = {inWindow, taken};
      return 0;
    }
    std::memcpy(record.FaceBytes.data(), inWindow, taken);
    restAt = windowStart + lengthIndex + 1 + taken;
  }
  const std::uint64_t resumeAt = windowStart + windowSize;
  if (SystemError error = file.SetPosition(restAt)) return error;
  if (!lengthKnown) {
    std::uint8_t lengthByte = 0;
    IoResult read = file.Read({&lengthByte, 1});
    if (read.Error != 0) return read.Error;
    stated = read.Count == 1 ? lengthByte : 0;  // the file ends right after the signature
  }
  // Until the name is whole or the file ends: a read may bring fewer bytes.
  auto* face = reinterpret_cast<std::uint8_t*>(record.FaceBytes.data());
  while (taken < stated) {
    const IoResult read = file.Read({face + taken, stated - taken});
    if (read.Error != 0) return read.Error;
    if (read.Count == 0) break;
    taken += read.Count;
  }
  record.Face = {record.FaceBytes.data(), taken};
  return file.SetPosition(resumeAt);
}

void AppendRecord(const FontRecord& record, Rows& rows, ScanResult& result) {
  std::array<char, kOffsetTextSize> offsetText{};
  const std::size_t row = rows.AppendRow(FormatOffset(record.Offset, offsetText));
  if (row == kNoRow) return;
  rows.SetCell(row, kFaceColumn, record.FaceName());
  rows.SetCell(row, kCharsetColumn, CharsetName(record.CharsetByte));
  ++result.RowsFound;
}

}  // namespace

ScanResult ScanByteFile(ByteFile& file, Rows& rows, ProgressSink* progress) {
  ScanResult result;
  std::uint64_t size = 0;
  SystemError error = file.GetSize(size);
  if (error == 0) error = file.SetPosition(0);
  if (error != 0) return {EngineStatus::ReadFailed, error, 0};

  // Each block is read to a cache-line boundary, the carried bytes just in
  // front of it: the system copies faster to an aligned destination.
  alignas(kBlockAlignment) std::array<std::uint8_t, kBlockAlignment + kScanBlockSize> storage;
  std::uint8_t* const block = storage.data() + kBlockAlignment;
  std::size_t carried = 0;
  std::uint64_t windowStart = 0;  // file offset of window[0]
  std::uint64_t scanned = 0;
  for (;;) {
    const IoResult read = file.Read({block, kScanBlockSize});
    if (read.Error != 0) return {EngineStatus::ReadFailed, read.Error, result.RowsFound};
    if (read.Count == 0) break;
    const std::uint8_t* const window = block - carried;
    const std::size_t windowSize = carried + read.Count;
    scanned += read.Count;
    // Index 0 of the first window has no charset byte in front of it; later
    // windows begin with carried bytes whose signatures were complete before.
    for (std::size_t p = FindSignature(window, 1, windowSize); p < windowSize;
         p = FindSignature(window, p + 1, windowSize)) {
      FontRecord record;
      const std::size_t charsetIndex = p - kSignatureFromCharset;
      record.Offset = windowStart + charsetIndex;
      record.CharsetByte = window[charsetIndex];
      error = ReadFace(file, window, windowSize, windowStart, charsetIndex, record);
      if (error != 0) return {EngineStatus::ReadFailed, error, result.RowsFound};
      AppendRecord(record, rows, result);
    }
    if (progress != nullptr) progress->OnProgress(scanned, size);
    const std::size_t keep = std::min(kCarrySize, windowSize);
    std::memmove(block - keep, window + windowSize - keep, keep);
    windowStart += windowSize - keep;
    carried = keep;
  }
  return result;
}

ScanResult ScanFile(const PathChar* path, Rows& rows, ProgressSink* progress) {
  const PathProbe probe = ProbePath(path);
  if (const EngineStatus status = PathStatus(probe); status != EngineStatus::Ok)
    return {status, probe.Error, 0};
  PlatformFile file;
  if (SystemError error = file.Open(path, FileAccess::Read)) return {EngineStatus::OpenFailed, error, 0};
  return ScanByteFile(file, rows, progress);
}

}  // namespace glyphwright
