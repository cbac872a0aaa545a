#include "rewrite.h"

#include <memory>

#include "record_store.h"

namespace glyphwright {
namespace {

// The window's rule: a record still standing is rewritten when the choice
// selects the byte it holds now; one it does not select is left as it is.
class ChosenHeads final : public HeadRule {
 public:
  explicit ChosenHeads(const CharsetChoice& choice) : Choice(choice) {}
  Verdict Decide(const ByteChange&, const std::uint8_t* head) const override {
    if (!SignatureAfter(head)) return Verdict::NoRecord;
    return Choice.Selects(head[0]) ? Verdict::Store : Verdict::AlreadyHeld;
  }

 private:
  const CharsetChoice& Choice;
};

}  // namespace

// Which changes were left; the others were stored.
class LeftMarks final : public LeftChanges {
 public:
  explicit LeftMarks(bool* marks) : Marks(marks) {}
  void Left(const LeftChange& change) override { Marks[change.Index] = true; }

 private:
  bool* const Marks;
};

RewriteResult RewriteByteFile(ByteFile& file, RewriteRows& rows, const CharsetChoice& choice) {
  RewriteResult result;
  const std::size_t rowCount = rows.RowCount();
  // Arrays, not vectors: see record_store.h.
  const std::unique_ptr<ByteChange[]> changes(new ByteChange[rowCount]);
  const std::unique_ptr<std::size_t[]> rowOf(new std::size_t[rowCount]);  // of each change
  const std::unique_ptr<bool[]> left(new bool[rowCount]());
  std::size_t count = 0;
  for (std::size_t row = 0; row < rowCount; ++row) {
    const std::optional<std::uint64_t> offset = rows.RowOffset(row);
    if (!offset) continue;
    changes[count] = {*offset, 0, choice.To};
    rowOf[count++] = row;
  }
  const ChosenHeads rule(choice);
  StoreOptions options;
  options.Rule = &rule;
  LeftMarks marks(left.get());
  const StoreResult stored = StoreChanges(file, {changes.get(), count}, options, &marks);

  const bool failed = stored.Stop == StoreStop::Failed;
  // Rows without an offset, and those whose record is gone or past the end:
  // the file changed since the scan.
  result.RowsDone = failed ? rowOf[stored.Consumed] : rowCount;
  result.Skipped = result.RowsDone - (failed ? stored.Consumed : count) + stored.NoRecord + stored.PastEnd;
  const std::string_view newName = CharsetName(choice.To);
  for (std::size_t i = 0; i < stored.Consumed; ++i) {
    if (left[i]) continue;
    rows.ShowCharset(rowOf[i], newName);
    ++result.Rewritten;
  }
  if (failed) {
    result.Status = stored.ReadFailed ? EngineStatus::ReadFailed : EngineStatus::WriteFailed;
    result.Error = stored.Error;
    return result;
  }
  if (SystemError error = file.Flush()) {
    result.Status = EngineStatus::FlushFailed;
    result.Error = error;
  }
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
  if (result.Status == EngineStatus::Ok) result.Status = EngineStatus::NoSelection;
  return result;
}

}  // namespace glyphwright
