// The report list view as the engine's rows. Face names are raw bytes and
// show as the ANSI code page shows them; the other cells are ASCII.
#pragma once

#include <span>
#include <string_view>

#include "record_sink.h"
#include "rewrite_rows.h"
#include "window_layer.h"

namespace glyphwright::ui {

// The list's columns: the record's offset in decimal, its face, its charset's name.
inline constexpr int kOffsetColumn = 0;
inline constexpr int kFaceColumn = 1;
inline constexpr int kCharsetColumn = 2;

struct ListColumn {
  const wchar_t* Caption = nullptr;  // terminated
  int Width = 0;
};

// The one store of the window's rows: the scan appends a row per record, and
// the rewrite reads each row's offset back from its text.
class ReportListView final : public Control, public RecordSink, public RewriteRows {
 public:
  explicit ReportListView(FormWindow& parent, const ControlPlace& place = {});
  void SetColors(COLORREF background, COLORREF text);
  void AddColumn(const ListColumn& column);

  void Clear();
  // A row at the end with its offset text; the row's index.
  std::size_t AppendRow(std::string_view offsetText);
  // Face names are raw bytes; the other cells are ASCII.
  void SetCell(std::size_t row, int column, std::string_view text);

  bool OnRecord(const FontRecord& record) override;
  std::size_t RowCount() override;
  std::optional<std::uint64_t> RowOffset(std::size_t row) override;
  void ShowCharset(std::size_t row, std::string_view name) override;
  // As ShowCharset; true when the row showed another name before.
  bool UpdateCharset(std::size_t row, std::string_view name);

  void SuspendRedraw();
  void ResumeRedraw();

 private:
  // The text of an offset or charset cell, in scratch.
  std::string_view ReadAsciiCell(std::size_t row, int column, std::span<char> scratch);

  int ColumnCount = 0;
  std::size_t ReservedRows = 0;
};

// Keeps the list from redrawing while many rows go in or change.
class RedrawPause {
 public:
  explicit RedrawPause(ReportListView& list) : List(list) { List.SuspendRedraw(); }
  RedrawPause(const RedrawPause&) = delete;
  RedrawPause& operator=(const RedrawPause&) = delete;
  ~RedrawPause() { List.ResumeRedraw(); }

 private:
  ReportListView& List;
};

}  // namespace glyphwright::ui
