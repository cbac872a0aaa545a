// The companion's two kinds of rows: a printer that streams each row of a
// scan straight to the output, and a compact table that the rewrite reads back.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "font_record.h"
#include "output_buffer.h"
#include "rows.h"

namespace glyphwright::cli {

// Streams each row into the output as its cells arrive: the offset, the face,
// then the charset. A charset set before the face waits for it. Printed rows
// cannot be read back (the scan never does).
class ScanPrinter final : public Rows {
 public:
  ScanPrinter(OutputBuffer& output, std::string_view prefix);

  void Clear() override {}  // printed rows stay printed
  std::size_t AppendRow(std::string_view offsetText) override;
  std::size_t RowCount() override { return Count; }
  std::string_view ReadCell(std::size_t, int, std::span<char>) override { return {}; }
  void SetCell(std::size_t row, int column, std::string_view text) override;
  // Ends the last row.
  void Finish();

 private:
  // Longer than any charset name.
  static constexpr std::size_t kCharsetTextCapacity = 32;
  enum class RowState { Closed, AfterOffset, AfterFace };

  void WriteCharsetAndClose(std::string_view charset);
  void CloseRow();

  OutputBuffer& Output;
  std::string_view Prefix;
  std::size_t RowBound = 0;  // the most one row takes
  std::size_t Count = 0;
  RowState State = RowState::Closed;
  char* Cursor = nullptr;  // in the room reserved for the open row
  std::array<char, kCharsetTextCapacity> WaitingCharset{};
  std::size_t WaitingCharsetSize = 0;
  bool CharsetWaits = false;
};

// Every row in memory: the offset as a number, faces in one shared string,
// the charset as a small code for one of the table's names.
class RowTable final : public Rows {
 public:
  void Clear() override;
  std::size_t AppendRow(std::string_view offsetText) override;
  std::size_t RowCount() override { return Stored.size(); }
  std::string_view ReadCell(std::size_t row, int column, std::span<char> scratch) override;
  void SetCell(std::size_t row, int column, std::string_view text) override;

  void Print(OutputBuffer& output, std::string_view prefix) const;

 private:
  struct StoredRow {
    std::uint64_t Offset = 0;
    std::size_t FaceStart = 0;
    std::uint16_t FaceLength = 0;
    std::uint16_t CharsetCode = 0;
  };

  std::string_view FaceOf(const StoredRow& row) const {
    return {Faces.data() + row.FaceStart, row.FaceLength};
  }
  std::string_view CharsetOf(const StoredRow& row) const;
  std::uint16_t CharsetCodeOf(std::string_view text);

  std::vector<StoredRow> Stored;
  std::string Faces;
  // Texts that are none of the table's names; their codes follow the table's.
  std::vector<std::string> OtherCharsetTexts;
};

}  // namespace glyphwright::cli
