// The report list view as the engine's rows. Face names are raw bytes and
// show as the ANSI code page shows them; the other cells are ASCII.
#pragma once

#include <span>
#include <string_view>

#include "rows.h"
#include "window_layer.h"

namespace glyphwright::ui {

struct ListColumn {
  std::wstring_view Caption;
  int Width = 0;
};

class ReportListView final : public Control, public Rows {
 public:
  explicit ReportListView(FormWindow& parent);
  void SetColors(COLORREF background, COLORREF text);
  void AddColumn(const ListColumn& column);

  void Clear() override;
  std::size_t AppendRow(std::string_view offsetText) override;
  std::size_t RowCount() override;
  std::string_view ReadCell(std::size_t row, int column, std::span<char> scratch) override;
  void SetCell(std::size_t row, int column, std::string_view text) override;

  void SuspendRedraw();
  void ResumeRedraw();

 private:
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
