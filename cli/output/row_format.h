// The companion's rows: [PATH<TAB>]OFFSET<TAB>FACE<TAB>CHARSET<LF> for scan and
// rewrite, [PATH<TAB>]OFFSET<TAB>FACE<TAB>OLD<TAB>NEW<LF> for rewrite --changed.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

#include "font_record.h"
#include "text_buffer.h"

namespace glyphwright::cli {

// The tabs and the line feed of a row, and the longest charset name, with room to spare.
inline constexpr std::size_t kRowSeparators = 5;
inline constexpr std::size_t kCharsetNameBound = 24;

inline char* CopyText(char* out, std::string_view text) {
  std::memcpy(out, text.data(), text.size());
  return out + text.size();
}

// One row; prefix is the escaped path and its tab, or nothing.
void AppendRow(TextBuffer& rows, std::string_view prefix, const FontRecord& record, std::uint8_t charset);
// One row of --changed: the old and the new charset.
void AppendChangedRow(TextBuffer& rows, std::string_view prefix, const FontRecord& record, std::uint8_t from,
                      std::uint8_t to);

}  // namespace glyphwright::cli
