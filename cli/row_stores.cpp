/*
 * Turns cells that arrive one at a time into output lines, in two ways. The printer writes
 * straight into room reserved in the output, so it has one open row at most, and a small state
 * decides which cell may come next; starting another row or calling Finish completes the open one.
 * The table parses offsets into numbers, appends faces to a shared string and codes charsets, then
 * makes text of them again when a cell is read or the rows are printed. Both refuse an offset they
 * cannot use with kNoRow.
 */
#include "row_stores.h"

#include <algorithm>
#include <cstring>

#include "charset_table.h"

namespace glyphwright::cli {
namespace {

// Code 0 is "???": the table's entry 0 ("ALL") is never a cell's text.
constexpr std::uint16_t kUnknownCharsetCode = kAllCharsetsIndex;

}  // namespace

// Prefix is only a view, so its text must outlive the printer. RowBound covers a whole row up
// front because the cursor then writes without further checks.
ScanPrinter::ScanPrinter(OutputBuffer& output, std::string_view prefix)
    : Output(output),
      Prefix(prefix),
      RowBound(prefix.size() + kOffsetTextSize + kEscapedFaceBound + kCharsetTextCapacity + kRowSeparators) {}

std::size_t ScanPrinter::AppendRow(std::string_view offsetText) {
  CloseRow();
  Cursor = Output.Reserve(RowBound);
  // Either refusal leaves the state Closed and Count unchanged, so no row is opened.
  if (Cursor == nullptr || offsetText.size() > kOffsetTextSize) return kNoRow;
  Cursor = CopyText(Cursor, Prefix);
  Cursor = CopyText(Cursor, offsetText);
  *Cursor++ = '\t';
  State = RowState::AfterOffset;
  return Count++;
}

void ScanPrinter::SetCell(std::size_t row, int column, std::string_view text) {
  // Only the newest row can still be open; cells for earlier rows are dropped, since those have
  // been committed.
  if (State == RowState::Closed || row + 1 != Count) return;
  if (column == kFaceColumn && State == RowState::AfterOffset) {
    // The face is cut before it is escaped: each byte may grow to four characters and must stay
    // within RowBound.
    Cursor = CopyEscapedFace(Cursor, text.substr(0, kMaxFaceLength));
    *Cursor++ = '\t';
    State = RowState::AfterFace;
    if (CharsetWaits) WriteCharsetAndClose({WaitingCharset.data(), WaitingCharsetSize});
  } else if (column == kCharsetColumn && State == RowState::AfterFace) {
    WriteCharsetAndClose(text);
  } else if (column == kCharsetColumn && State == RowState::AfterOffset) {
    // The text is copied, since the caller's view need not last until the face arrives.
    WaitingCharsetSize = std::min(text.size(), kCharsetTextCapacity);
    std::memcpy(WaitingCharset.data(), text.data(), WaitingCharsetSize);
    CharsetWaits = true;
  }
}

void ScanPrinter::Finish() {
  CloseRow();
}

void ScanPrinter::WriteCharsetAndClose(std::string_view charset) {
  Cursor = CopyText(Cursor, charset.substr(0, kCharsetTextCapacity));
  *Cursor++ = '\n';
  Output.Commit(Cursor);
  State = RowState::Closed;
  CharsetWaits = false;
}

// A row left without a face or a charset still prints as a whole line.
void ScanPrinter::CloseRow() {
  // An open row passes through both tests: with only its offset it gets an empty face, then the
  // waiting charset or an empty one.
  if (State == RowState::AfterOffset) {
    *Cursor++ = '\t';
    State = RowState::AfterFace;
  }
  if (State == RowState::AfterFace) {
    WriteCharsetAndClose(CharsetWaits ? std::string_view(WaitingCharset.data(), WaitingCharsetSize) : "");
  }
}

void RowTable::Clear() {
  Stored.clear();
  Faces.clear();
  OtherCharsetTexts.clear();
}

std::size_t RowTable::AppendRow(std::string_view offsetText) {
  const std::optional<std::uint64_t> offset = ParseOffset(offsetText);
  if (!offset) return kNoRow;
  StoredRow row;
  row.Offset = *offset;
  row.FaceStart = Faces.size();
  Stored.push_back(row);
  return Stored.size() - 1;
}

// Only the offset is formatted into scratch; a face or charset may be a view into this table's own
// storage, good until the table next changes.
std::string_view RowTable::ReadCell(std::size_t row, int column, std::span<char> scratch) {
  if (row >= Stored.size()) return {};
  const StoredRow& stored = Stored[row];
  switch (column) {
    case kOffsetColumn: {
      std::array<char, kOffsetTextSize> text{};
      const std::string_view digits = FormatOffset(stored.Offset, text);
      if (digits.size() > scratch.size()) return {};
      return {scratch.data(), static_cast<std::size_t>(CopyText(scratch.data(), digits) - scratch.data())};
    }
    case kFaceColumn:
      return FaceOf(stored);
    case kCharsetColumn:
      return CharsetOf(stored);
    default:
      return {};
  }
}

void RowTable::SetCell(std::size_t row, int column, std::string_view text) {
  if (row >= Stored.size()) return;
  StoredRow& stored = Stored[row];
  if (column == kFaceColumn) {
    // Faces are set once, right after their row is appended.
    stored.FaceStart = Faces.size();
    stored.FaceLength = static_cast<std::uint16_t>(std::min<std::size_t>(text.size(), kMaxFaceLength));
    Faces.append(text.data(), stored.FaceLength);
  } else if (column == kCharsetColumn) {
    stored.CharsetCode = CharsetCodeOf(text);
  }
}

void RowTable::Print(OutputBuffer& output, std::string_view prefix) const {
  std::array<char, kOffsetTextSize> offsetText{};
  for (const StoredRow& row : Stored) {
    output.PrintRow(prefix, FormatOffset(row.Offset, offsetText), FaceOf(row), CharsetOf(row));
  }
}

std::string_view RowTable::CharsetOf(const StoredRow& row) const {
  if (row.CharsetCode == kUnknownCharsetCode) return kUnknownCharsetName;
  if (row.CharsetCode < kCharsetEntryCount) return CharsetTable[row.CharsetCode].Name;
  return OtherCharsetTexts[row.CharsetCode - kCharsetEntryCount];
}

std::uint16_t RowTable::CharsetCodeOf(std::string_view text) {
  if (text == kUnknownCharsetName) return kUnknownCharsetCode;
  for (std::size_t i = kAllCharsetsIndex + 1; i < kCharsetEntryCount; ++i) {
    if (CharsetTable[i].Name == text) return static_cast<std::uint16_t>(i);
  }
  OtherCharsetTexts.emplace_back(text);
  // The first such text gets code kCharsetEntryCount, which CharsetOf turns back into index 0.
  return static_cast<std::uint16_t>(kCharsetEntryCount + OtherCharsetTexts.size() - 1);
}

}  // namespace glyphwright::cli
