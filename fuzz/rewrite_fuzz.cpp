// Any bytes, any choice of charsets, rows that may have gone stale: only the
// charset bytes of listed records may change, and the length never does.
#include <cstdlib>

#include "charset_table.h"
#include "engine_doubles.h"
#include "font_record.h"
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

  test::MemoryFile file(bytes);
  test::MemoryRows rows;
  ScanByteFile(file, rows);
  const std::vector<test::RowText> before = rows.Texts();

  // Another program edits the file between the scan and the rewrite.
  std::vector<std::uint8_t> edited = bytes;
  edited.resize(edited.size() - std::min(edited.size(), choice.CutFrom));
  if (choice.Flip < edited.size()) edited[choice.Flip] ^= 0x01;
  file.Data = edited;

  const std::optional<CharsetChoice> boxes = ChoiceFromBoxes(choice.FromIndex, choice.ToIndex);
  const auto from = FromCharsetEntry(choice.FromIndex);
  const auto to = ToCharsetEntry(choice.ToIndex);
  if (boxes.has_value() != (from && to)) std::abort();
  if (!boxes) return 0;
  const RewriteResult result = RewriteByteFile(file, rows, *boxes);
  if (file.Data.size() != edited.size()) std::abort();
  if (result.Status != EngineStatus::Ok) std::abort();

  std::vector<bool> mayChange(edited.size(), false);
  std::uint64_t rewritten = 0;
  for (std::size_t r = 0; r < rows.Texts().size(); ++r) {
    const auto offset = ParseOffset(rows.Texts()[r].Offset);
    if (!offset) std::abort();
    const bool holdsRecord = *offset + kSignatureFromCharset + kSignatureSize <= edited.size() &&
                             std::memcmp(edited.data() + *offset + kSignatureFromCharset,
                                         FontRecordSignature.data(), kSignatureSize) == 0;
    const bool passes = holdsRecord && (choice.FromIndex == 0 || edited[*offset] == from->Value);
    if (passes) {
      mayChange[*offset] = true;
      if (file.Data[*offset] != to->Value) std::abort();
      if (rows.Texts()[r].Charset != CharsetName(to->Value)) std::abort();
      ++rewritten;
    } else if (rows.Texts()[r].Charset != before[r].Charset) {
      std::abort();
    }
    if (rows.Texts()[r].Offset != before[r].Offset || rows.Texts()[r].Face != before[r].Face) std::abort();
  }
  if (rewritten != result.Rewritten) std::abort();
  for (std::size_t i = 0; i < edited.size(); ++i) {
    if (!mayChange[i] && file.Data[i] != edited[i]) std::abort();
  }
  return 0;
}
