#include "window_rewrite.h"

#include <array>
#include <cstring>
#include <optional>

#include "charset_table.h"
#include "font_record.h"
#include "list_view.h"
#include "rewrite.h"

namespace glyphwright::ui {
namespace {

constexpr std::uint64_t kNothingRead = ~std::uint64_t{0};

// Passes every call on, and counts the writes that store the byte already
// there: the rewrite reads each record's byte, to test it, before it writes it.
class ChangeCountingFile final : public ByteFile {
 public:
  explicit ChangeCountingFile(ByteFile& inner) : Inner(inner) {}

  SystemError SetPosition(std::uint64_t offset) override {
    Position = offset;
    return Inner.SetPosition(offset);
  }
  IoResult Read(std::span<std::uint8_t> buffer) override {
    const IoResult read = Inner.Read(buffer);
    LastReadAt = read.Count == 0 ? kNothingRead : Position;
    if (read.Count != 0) ByteRead = buffer[0];
    Position += read.Count;
    return read;
  }
  IoResult Write(std::span<const std::uint8_t> bytes) override {
    const bool wasThere = bytes.size() == 1 && LastReadAt == Position && ByteRead == bytes[0];
    const IoResult written = Inner.Write(bytes);
    if (wasThere && written.Count == 1) ++Unchanged;
    Position += written.Count;
    return written;
  }
  SystemError GetSize(std::uint64_t& size) override { return Inner.GetSize(size); }
  SystemError Flush() override { return Inner.Flush(); }

  std::uint64_t Unchanged = 0;

 private:
  ByteFile& Inner;
  std::uint64_t Position = 0;
  std::uint64_t LastReadAt = kNothingRead;
  std::uint8_t ByteRead = 0;
};

// Each listed record the run left alone shows its charset as the file holds
// it now, not as the scan found it; a row whose record is gone keeps its text.
// The rows that change are counted.
std::uint64_t ShowCharsetsAsTheyStand(ByteFile& file, ReportListView& list) {
  std::uint64_t changed = 0;
  const std::size_t rows = list.RowCount();
  for (std::size_t row = 0; row < rows; ++row) {
    const std::optional<std::uint64_t> offset = list.RowOffset(row);
    std::array<std::uint8_t, kSignatureFromCharset + kSignatureSize> head;
    if (!offset || file.SetPosition(*offset) != 0) continue;
    const IoResult read = file.Read(head);
    if (read.Count != head.size() ||
        std::memcmp(head.data() + kSignatureFromCharset, FontRecordSignature.data(), kSignatureSize) != 0)
      continue;
    if (list.UpdateCharset(row, CharsetName(head[0]))) ++changed;
  }
  return changed;
}

}  // namespace

// As the engine's RewriteCharsets over a path, but with the file in our hands:
// its writes are counted on the way, and it is still open for the rows after.
RewriteOutcome RewriteListedRecords(const wchar_t* path, ReportListView& list, BoxChoice choice) {
  RewriteOutcome outcome;
  const PathProbe probe = ProbePath(path);
  outcome.Status = PathStatus(probe);
  outcome.Error = probe.Error;
  if (outcome.Status != EngineStatus::Ok) return outcome;
  const std::optional<CharsetChoice> charsets = ChoiceFromBoxes(choice.FromIndex, choice.ToIndex);
  if (!charsets) {
    outcome.Status = EngineStatus::NoSelection;
    return outcome;
  }
  PlatformFile file;
  if (const SystemError error = file.Open(path, FileAccess::ReadWrite)) {
    outcome.Status = EngineStatus::OpenFailed;
    outcome.Error = error;
    return outcome;
  }
  ChangeCountingFile counted(file);
  static_cast<RewriteResult&>(outcome) = RewriteByteFile(counted, list, *charsets);
  outcome.AlreadySet = counted.Unchanged;
  // Under "ALL" every row whose record stands was written and shows its new name.
  // The file is still held, so no one has written it since the run read it.
  if (outcome.Status == EngineStatus::Ok && !charsets->EveryCharset)
    outcome.ChangedSinceScan = ShowCharsetsAsTheyStand(file, list);
  return outcome;
}

}  // namespace glyphwright::ui
