// The rows a rewrite works through: the window's list view, the tests' tables.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace glyphwright {

class RewriteRows {
 public:
  virtual ~RewriteRows() = default;
  virtual std::size_t RowCount() = 0;
  // The offset of the row's charset byte; nothing when the row names none.
  virtual std::optional<std::uint64_t> RowOffset(std::size_t row) = 0;
  // The row now shows its record's new charset.
  virtual void ShowCharset(std::size_t row, std::string_view name) = 0;
};

}  // namespace glyphwright
