#include "list_view.h"

#include <commctrl.h>

#include <algorithm>
#include <array>

#include "charset_table.h"
#include "decimal_text.h"
#include "font_record.h"

namespace glyphwright::ui {
namespace {

constexpr DWORD kListStyle =
    LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_SHAREIMAGELISTS | WS_TABSTOP;
constexpr DWORD kExtendedStyleMask = 0x3FFF;
// Enough for any cell: a face name is at most 255 bytes, one character each at most.
constexpr std::size_t kCellBufferSize = kMaxFaceLength + 1;
// Rows are reserved in doubling steps from this many.
constexpr std::size_t kFirstReservation = 1024;
constexpr wchar_t kFirstNonAscii = 0x80;
constexpr std::size_t kCharsetCellSize = 32;

using CellBuffer = std::array<wchar_t, kCellBufferSize>;

// The list-view class is registered again whenever a list view is made.
FormWindow& WithCommonControls(FormWindow& parent) {
  // Called while the base-class arguments are evaluated, so the class is registered before Control
  // creates the window; the constructor body would be too late.
  RegisterCommonControls();
  return parent;
}

// Face names through the ANSI code page; offsets and charset names are ASCII.
const wchar_t* WidenCell(int column, std::string_view text, CellBuffer& buffer) {
  // One place is kept for the terminator, so at most 255 characters reach the cell and longer text
  // is cut.
  const std::size_t length = std::min(text.size(), buffer.size() - 1);
  int written = 0;
  if (column == kFaceColumn) {
    written = length == 0 ? 0
                          : MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(length),
                                                buffer.data(), static_cast<int>(buffer.size() - 1));
  } else {
    std::transform(text.data(), text.data() + length, buffer.data(),
                   [](char c) { return static_cast<wchar_t>(static_cast<unsigned char>(c)); });
    written = static_cast<int>(length);
  }
  buffer[static_cast<std::size_t>(written)] = L'\0';
  // The result points into the caller's buffer, which must stay alive until the list has been sent
  // the text.
  return buffer.data();
}

}  // namespace

ReportListView::ReportListView(FormWindow& parent, const ControlPlace& place)
    : Control(WithCommonControls(parent), WC_LISTVIEWW, nullptr, kListStyle, WS_EX_CLIENTEDGE, place) {
  SendMessageW(Hwnd, LVM_SETEXTENDEDLISTVIEWSTYLE, kExtendedStyleMask, LVS_EX_FULLROWSELECT);
}

void ReportListView::SetColors(COLORREF background, COLORREF text) {
  SendMessageW(Hwnd, LVM_SETBKCOLOR, 0, static_cast<LPARAM>(background));
  SendMessageW(Hwnd, LVM_SETTEXTCOLOR, 0, static_cast<LPARAM>(text));
}

void ReportListView::AddColumn(const ListColumn& column) {
  LVCOLUMNW description{};
  description.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT;
  description.fmt = LVCFMT_LEFT;
  description.cx = column.Width;
  // The list copies the caption as the column goes in and never writes it.
  description.pszText = const_cast<wchar_t*>(column.Caption);
  if (SendMessageW(Hwnd, LVM_INSERTCOLUMNW, static_cast<WPARAM>(ColumnCount),
                   reinterpret_cast<LPARAM>(&description)) < 0) {
    OutOfMemory();
  }
  ++ColumnCount;
}

void ReportListView::Clear() {
  SendMessageW(Hwnd, LVM_DELETEALLITEMS, 0, 0);
  // With no rows left, the next AppendRow starts reserving from kFirstReservation again.
  ReservedRows = 0;
}

std::size_t ReportListView::AppendRow(std::string_view offsetText) {
  const std::size_t row = RowCount();
  if (row >= ReservedRows) {
    // Room for many rows at once rather than one growth per row.
    ReservedRows = std::max(kFirstReservation, ReservedRows * 2);
    SendMessageW(Hwnd, LVM_SETITEMCOUNT, ReservedRows, LVSICF_NOINVALIDATEALL | LVSICF_NOSCROLL);
  }
  CellBuffer text;
  LVITEMW item{};
  item.mask = LVIF_TEXT;
  item.iItem = static_cast<int>(row);
  item.pszText = const_cast<wchar_t*>(WidenCell(kOffsetColumn, offsetText, text));
  const LRESULT inserted = SendMessageW(Hwnd, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
  // The list can fail to take a row only when memory runs out.
  if (inserted < 0) OutOfMemory();
  return static_cast<std::size_t>(inserted);
}

std::size_t ReportListView::RowCount() {
  return static_cast<std::size_t>(SendMessageW(Hwnd, LVM_GETITEMCOUNT, 0, 0));
}

std::string_view ReportListView::ReadAsciiCell(std::size_t row, int column, std::span<char> scratch) {
  CellBuffer text;
  LVITEMW item{};
  item.iSubItem = column;
  item.pszText = text.data();
  item.cchTextMax = static_cast<int>(text.size());
  const auto length = static_cast<std::size_t>(
      SendMessageW(Hwnd, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item)));
  // A cut offset would name another byte: give nothing rather than part of it.
  if (length > scratch.size()) return {};
  // ASCII only: anything wider cannot come from us and must not parse.
  std::transform(text.data(), text.data() + length, scratch.data(),
                 [](wchar_t c) { return c < kFirstNonAscii ? static_cast<char>(c) : '?'; });
  return {scratch.data(), length};
}

void ReportListView::SetCell(std::size_t row, int column, std::string_view text) {
  CellBuffer wide;
  LVITEMW item{};
  item.iSubItem = column;
  item.pszText = const_cast<wchar_t*>(WidenCell(column, text, wide));
  SendMessageW(Hwnd, LVM_SETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
}

bool ReportListView::OnRecord(const FontRecord& record) {
  std::array<char, kOffsetTextSize> offsetText;
  const std::size_t row = AppendRow(DecimalText(record.Offset, offsetText));
  SetCell(row, kFaceColumn, record.Face);
  SetCell(row, kCharsetColumn, CharsetName(record.CharsetByte));
  return true;
}

std::optional<std::uint64_t> ReportListView::RowOffset(std::size_t row) {
  std::array<char, kOffsetTextSize> scratch;
  return DecimalValue(ReadAsciiCell(row, kOffsetColumn, scratch));
}

void ReportListView::ShowCharset(std::size_t row, std::string_view name) {
  SetCell(row, kCharsetColumn, name);
}

bool ReportListView::UpdateCharset(std::size_t row, std::string_view name) {
  // Room for the longest name; a longer text is none of ours and differs.
  std::array<char, kCharsetCellSize> scratch;
  if (ReadAsciiCell(row, kCharsetColumn, scratch) == name) return false;
  ShowCharset(row, name);
  return true;
}

// Painting stays off until ResumeRedraw, so each call needs its counterpart, on early exits too.
void ReportListView::SuspendRedraw() {
  SendMessageW(Hwnd, WM_SETREDRAW, FALSE, 0);
}

void ReportListView::ResumeRedraw() {
  SendMessageW(Hwnd, WM_SETREDRAW, TRUE, 0);
  // Changes made while painting was off have not been drawn, so the whole list is marked for
  // repainting, background included.
  InvalidateRect(Hwnd, nullptr, TRUE);
}

}  // namespace glyphwright::ui
