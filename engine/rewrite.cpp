#include "rewrite.h"

#include "record_store.h"

namespace glyphwright {
RewriteResult RewriteByteFile(ByteFile& file, RewriteRows& rows, const CharsetChoice& choice) {
  RewriteResult result;
  // Each row's head is read right before its store: a row past the end reads short and is stale.
  const std::string_view newName = CharsetName(choice.To);
  const std::size_t rowCount = rows.RowCount();
  std::size_t row = 0;
  for (; row < rowCount; ++row) {
    const std::optional<std::uint64_t> offset = rows.RowOffset(row);
    ChangeOutcome outcome{ChangeOutcome::PastEnd};
    if (offset) outcome = StoreChosen(file, *offset, choice);
    if (outcome.What == ChangeOutcome::Stored) {
      rows.ShowCharset(row, newName);
      ++result.Rewritten;
    } else if (outcome.What == ChangeOutcome::NoRecord || outcome.What == ChangeOutcome::PastEnd) {
      ++result.Skipped;                                       // the file no longer holds this record
    } else if (outcome.What != ChangeOutcome::AlreadyHeld) {  // (not chosen: left as it is)
      result.Status =
          outcome.What == ChangeOutcome::ReadFailed ? EngineStatus::ReadFailed : EngineStatus::WriteFailed;
      result.Error = outcome.Error;
      break;
    }
  }
  result.RowsDone = row;
  if (result.Status == EngineStatus::Ok && (result.Error = file.Flush()) != 0)
    result.Status = EngineStatus::FlushFailed;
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
