// The rows the engine fills and reads back: the window's list view, the
// companion's printer and the tests each provide them their own way.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace glyphwright {

inline constexpr int kOffsetColumn = 0;
inline constexpr int kFaceColumn = 1;
inline constexpr int kCharsetColumn = 2;
inline constexpr std::size_t kNoRow = static_cast<std::size_t>(-1);

class Rows {
 public:
  virtual ~Rows() = default;
  virtual void Clear() = 0;
  // Appends a row at the end with its offset text; kNoRow when it cannot.
  virtual std::size_t AppendRow(std::string_view offsetText) = 0;
  virtual std::size_t RowCount() = 0;
  // The cell's text, in scratch or in storage of the rows' own.
  virtual std::string_view ReadCell(std::size_t row, int column, std::span<char> scratch) = 0;
  // Face names are raw bytes; the other cells are ASCII.
  virtual void SetCell(std::size_t row, int column, std::string_view text) = 0;
};

}  // namespace glyphwright
