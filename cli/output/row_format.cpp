#include "row_format.h"

#include <cstdint>

#include "charset_table.h"
#include "code_page.h"
#include "escaped_text.h"
#include "font_record.h"

namespace glyphwright::cli {
namespace {

// Room for the row's fixed parts; the caller adds the face.
char* RowStart(TextBuffer& rows, std::string_view prefix, const FontRecord& record, std::size_t names,
               std::uint8_t charset) {
  char* out = rows.Reserve(prefix.size() + kOffsetTextSize + record.Face.size() * kMostEscapedCharsPerByte +
                           names * kCharsetNameBound + kRowSeparators);
  out = CopyText(out, prefix);
  // Straight into the rows: a copy from a buffer just written waits on those stores.
  out += FormatOffset(record.Offset, std::span<char, kOffsetTextSize>(out, kOffsetTextSize)).size();
  *out++ = '\t';
  out = CopyShownFace(out, record.Face, charset);
  return out;
}

}  // namespace

void AppendRow(TextBuffer& rows, std::string_view prefix, const FontRecord& record, std::uint8_t charset) {
  char* out = RowStart(rows, prefix, record, 1, charset);
  *out++ = '\t';
  out = CopyText(out, CharsetName(charset));
  *out++ = '\n';
  rows.Commit(out);
}

void AppendChangedRow(TextBuffer& rows, std::string_view prefix, const FontRecord& record, std::uint8_t from,
                      std::uint8_t to) {
  char* out = RowStart(rows, prefix, record, 2, to);
  *out++ = '\t';
  out = CopyText(out, CharsetName(from));
  *out++ = '\t';
  out = CopyText(out, CharsetName(to));
  *out++ = '\n';
  rows.Commit(out);
}

}  // namespace glyphwright::cli
