// Any bytes, any choice of charsets, rows that may have gone stale: only the
// charset bytes of listed records may change, and the length never does.
#include <cstdlib>

#include "charset_table.h"
#include "font_record.h"
#include "memory_file.h"
#include "rewrite.h"
#include "scan.h"

using namespace glyphwright;

namespace {

// The input's first bytes choose the run; the rest is the file.
struct Choice {
  int FromIndex;
  int ToIndex;
  std::size_t CutFrom;  // bytes cut off the end after the scan, to make rows stale
  std::size_t Flip;     // a byte changed after the scan (index past the end: none)
};
constexpr std::size_t kChoiceSize = 4;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < kChoiceSize) return 0;
  const Choice choice{data[0] % 21 - 1, data[1] % 20 - 1, data[2], static_cast<std::size_t>(data[3]) * 7};
  std::vector<std::uint8_t> bytes(data + kChoiceSize, data + size);

  fuzz::MemoryFile file(bytes);
  fuzz::MemoryRows rows;
  ScanByteFile(file, rows);
  const auto before = rows.Items;

  // Another program edits the file between the scan and the rewrite.
  std::vector<std::uint8_t> edited = bytes;
  edited.resize(edited.size() - std::min(edited.size(), choice.CutFrom));
  if (choice.Flip < edited.size()) edited[choice.Flip] ^= 0x01;
  file.Bytes = edited;

  const RewriteResult result = RewriteByteFile(file, rows, choice.FromIndex, choice.ToIndex);
  const auto from = FromCharsetEntry(choice.FromIndex);
  const auto to = ToCharsetEntry(choice.ToIndex);
  if (file.Bytes.size() != edited.size()) std::abort();
  if (!from || !to) {
    if (result.Status != EngineStatus::NoSelection || file.Bytes != edited) std::abort();
    return 0;
  }
  if (result.Status != EngineStatus::Ok) std::abort();

  std::vector<bool> mayChange(edited.size(), false);
  std::uint64_t rewritten = 0;
  for (std::size_t r = 0; r < rows.Items.size(); ++r) {
    const auto offset = ParseOffset(rows.Items[r].Cells[kOffsetColumn]);
    if (!offset) std::abort();
    const bool holdsRecord = *offset + kSignatureFromCharset + kSignatureSize <= edited.size() &&
                             std::memcmp(edited.data() + *offset + kSignatureFromCharset,
                                         FontRecordSignature.data(), kSignatureSize) == 0;
    const bool passes = holdsRecord && (choice.FromIndex == 0 || edited[*offset] == from->Value);
    if (passes) {
      mayChange[*offset] = true;
      if (file.Bytes[*offset] != to->Value) std::abort();
      if (rows.Items[r].Cells[kCharsetColumn] != CharsetName(to->Value)) std::abort();
      ++rewritten;
    } else if (rows.Items[r].Cells[kCharsetColumn] != before[r].Cells[kCharsetColumn]) {
      std::abort();
    }
    if (rows.Items[r].Cells[kOffsetColumn] != before[r].Cells[kOffsetColumn] ||
        rows.Items[r].Cells[kFaceColumn] != before[r].Cells[kFaceColumn])
      std::abort();
  }
  if (rewritten != result.Rewritten) std::abort();
  for (std::size_t i = 0; i < edited.size(); ++i) {
    if (!mayChange[i] && file.Bytes[i] != edited[i]) std::abort();
  }
  return 0;
}
