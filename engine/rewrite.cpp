#include "rewrite.h"

#include <array>
#include <cstring>

#include "charset_table.h"
#include "font_record.h"

namespace glyphwright {
namespace {

// The charset byte and the signature after it, read again before each write.
constexpr std::size_t kRecordHeadSize = kSignatureFromCharset + kSignatureSize;
// How many rows between two progress reports.
constexpr std::uint64_t kProgressRowStep = 4096;

bool SignatureFollows(const std::array<std::uint8_t, kRecordHeadSize>& head) {
  return std::memcmp(head.data() + kSignatureFromCharset, FontRecordSignature.data(), kSignatureSize) == 0;
}

}  // namespace

RewriteResult RewriteByteFile(ByteFile& file, Rows& rows, int fromIndex, int toIndex, RewriteMode mode,
                              ProgressSink* progress) {
  RewriteResult result;
  const std::optional<CharsetEntry> from = FromCharsetEntry(fromIndex);
  const std::optional<CharsetEntry> to = ToCharsetEntry(toIndex);
  if (!from || !to) {
    result.Status = EngineStatus::NoSelection;
    return result;
  }
  const bool everyCharset = static_cast<std::size_t>(fromIndex) == kAllCharsetsIndex;
  const std::uint8_t newByte = to->Value;
  const std::string_view newName = CharsetName(newByte);

  auto fail = [&result](EngineStatus status, SystemError error) {
    result.Status = status;
    result.Error = error;
    return result;
  };

  // Read sharing only: the size cannot change while the file is open.
  std::uint64_t size = 0;
  if (SystemError error = file.GetSize(size)) return fail(EngineStatus::ReadFailed, error);

  const std::size_t rowCount = rows.RowCount();
  std::array<char, kOffsetTextSize> scratch{};
  for (std::size_t row = 0; row < rowCount; ++row, ++result.RowsDone) {
    if (progress != nullptr && row % kProgressRowStep == 0) progress->OnProgress(row, rowCount);
    const std::optional<std::uint64_t> offset = ParseOffset(rows.ReadCell(row, kOffsetColumn, scratch));
    if (!offset || *offset >= size || size - *offset < kRecordHeadSize) {
      ++result.Skipped;
      continue;
    }
    std::array<std::uint8_t, kRecordHeadSize> head{};
    if (SystemError error = file.SetPosition(*offset)) return fail(EngineStatus::ReadFailed, error);
    const IoResult read = file.Read(head);
    if (read.Error != 0) return fail(EngineStatus::ReadFailed, read.Error);
    if (read.Count != head.size() || !SignatureFollows(head)) {
      ++result.Skipped;  // the file no longer holds this record
      continue;
    }
    if (!everyCharset && head[0] != from->Value) continue;
    if (mode == RewriteMode::Write) {
      if (SystemError error = file.SetPosition(*offset)) return fail(EngineStatus::WriteFailed, error);
      const IoResult written = file.Write({&newByte, 1});
      if (written.Error != 0 || written.Count != 1) return fail(EngineStatus::WriteFailed, written.Error);
    }
    rows.SetCell(row, kCharsetColumn, newName);
    ++result.Rewritten;
  }
  if (progress != nullptr) progress->OnProgress(rowCount, rowCount);
  if (mode == RewriteMode::Write) {
    if (SystemError error = file.Flush()) return fail(EngineStatus::FlushFailed, error);
  }
  return result;
}

RewriteResult RewriteCharsets(const PathChar* path, Rows& rows, int fromIndex, int toIndex, RewriteMode mode,
                              ProgressSink* progress) {
  RewriteResult result;
  const PathProbe probe = ProbePath(path);
  result.Status = PathStatus(probe);
  result.Error = probe.Error;
  if (result.Status != EngineStatus::Ok) return result;
  if (!FromCharsetEntry(fromIndex) || !ToCharsetEntry(toIndex)) {
    result.Status = EngineStatus::NoSelection;
    return result;
  }
  PlatformFile file;
  const FileAccess access = mode == RewriteMode::DryRun ? FileAccess::Read : FileAccess::ReadWrite;
  if (SystemError error = file.Open(path, access)) {
    result.Status = EngineStatus::OpenFailed;
    result.Error = error;
    return result;
  }
  return RewriteByteFile(file, rows, fromIndex, toIndex, mode, progress);
}

}  // namespace glyphwright
