/*
 * Goes through the listed rows, reads the bytes at each row's offset again, and overwrites the
 * charset byte only where the signature still follows it and the choice selects it. Both path
 * forms probe the path first or resolve the box indices first, and RewriteByteFile holds the loop
 * they lead to. A failure ends the run at once: the counts so far are returned and the bytes
 * already written stay written.
 */
#include "rewrite.h"

#include <array>
#include <cstring>

#include "font_record.h"

namespace glyphwright {
namespace {

// The charset byte and the signature after it, read again before each write.
constexpr std::size_t kRecordHeadSize = kSignatureFromCharset + kSignatureSize;

bool SignatureFollows(const std::array<std::uint8_t, kRecordHeadSize>& head) {
  return std::memcmp(head.data() + kSignatureFromCharset, FontRecordSignature.data(), kSignatureSize) == 0;
}

}  // namespace

RewriteResult RewriteByteFile(ByteFile& file, RewriteRows& rows, const CharsetChoice& choice) {
  RewriteResult result;
  const std::string_view newName = CharsetName(choice.To);
  auto fail = [&result](EngineStatus status, SystemError error) {
    result.Status = status;
    result.Error = error;
    return result;
  };

  // Taken once: a row past it is stale, and no write may reach past the end.
  std::uint64_t size = 0;
  if (SystemError error = file.GetSize(size)) return fail(EngineStatus::ReadFailed, error);

  const std::size_t rowCount = rows.RowCount();
  // RowsDone advances in the loop header, so skipped and unselected rows count too, while a row
  // that fails does not.
  for (std::size_t row = 0; row < rowCount; ++row, ++result.RowsDone) {
    const std::optional<std::uint64_t> offset = rows.RowOffset(row);
    // The offset is compared with the size before the subtraction, which would otherwise wrap. In
    // a file of 100 bytes, offset 95 leaves the five bytes needed and 96 is skipped.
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
    // A row the choice passes over is neither Rewritten nor Skipped.
    if (!choice.Selects(head[0])) continue;
    // The read moved the position past the head, so it must go back to the charset byte.
    if (SystemError error = file.SetPosition(*offset)) return fail(EngineStatus::WriteFailed, error);
    const IoResult written = file.Write({&choice.To, 1});
    // A short write without a system error still fails, with Error left at 0.
    if (written.Error != 0 || written.Count != 1) return fail(EngineStatus::WriteFailed, written.Error);
    rows.ShowCharset(row, newName);
    ++result.Rewritten;
  }
  if (SystemError error = file.Flush()) return fail(EngineStatus::FlushFailed, error);
  return result;
}

RewriteResult RewriteCharsets(const PathChar* path, RewriteRows& rows, const CharsetChoice& choice) {
  RewriteResult result;
  const PathProbe probe = ProbePath(path);
  result.Status = PathStatus(probe);
  result.Error = probe.Error;
  if (result.Status != EngineStatus::Ok) return result;
  PlatformFile file;
  if (SystemError error = file.Open(path, FileAccess::ReadWrite)) {
    result.Status = EngineStatus::OpenFailed;
    result.Error = error;
    return result;
  }
  return RewriteByteFile(file, rows, choice);
}

RewriteResult RewriteCharsets(const PathChar* path, RewriteRows& rows, int fromIndex, int toIndex) {
  const std::optional<CharsetChoice> choice = ChoiceFromBoxes(fromIndex, toIndex);
  if (choice) return RewriteCharsets(path, rows, *choice);
  // Nothing is opened without a choice; a path with nothing to do says so first.
  RewriteResult result;
  const PathProbe probe = ProbePath(path);
  result.Status = PathStatus(probe);
  result.Error = probe.Error;
  // A problem with the path takes precedence over the missing choice.
  if (result.Status == EngineStatus::Ok) result.Status = EngineStatus::NoSelection;
  return result;
}

}  // namespace glyphwright
