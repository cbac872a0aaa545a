// Times Open and Execute through the real window, its open dialog and its
// list view, on a file of 100,000 font records. Open is also timed on an
// empty file: the difference is what the rows cost, without the dialog.
#include <windows.h>

#include <cstdio>
#include <string>

#include "engine_doubles.h"
#include "rewrite.h"
#include "scan.h"
#include "ui_test_support.h"

namespace {

using namespace glyphwright::ui;
using namespace glyphwright::ui::testing;

constexpr std::size_t kRecordCount = 100000;
constexpr int kRounds = 3;
constexpr int kFromAll = 0;
constexpr int kToRussian = 16;

Bytes ManyRecords() {
  const std::string face = "Times New Roman";
  Bytes bytes;
  for (std::size_t i = 0; i < kRecordCount; ++i) {
    const Bytes record{0x00, 0x03, 0x02, 0x01, 0x22, static_cast<std::uint8_t>(face.size())};
    bytes.insert(bytes.end(), record.begin(), record.end());
    bytes.insert(bytes.end(), face.begin(), face.end());
    bytes.insert(bytes.end(), 11, 0x55);
  }
  return bytes;
}

// The engine alone, with rows in plain memory: the share of the time that is
// not the list view's.
using PlainRows = glyphwright::test::MemoryRows;

double Seconds() {
  LARGE_INTEGER count, frequency;
  QueryPerformanceCounter(&count);
  QueryPerformanceFrequency(&frequency);
  return static_cast<double>(count.QuadPart) / static_cast<double>(frequency.QuadPart);
}

template <class Action>
double Best(Action action) {
  double best = 1e9;
  for (int round = 0; round < kRounds; ++round) {
    const double start = Seconds();
    action();
    best = std::min(best, Seconds() - start);
  }
  return best;
}

}  // namespace

int main() {
  TempFile many(ManyRecords());
  TempFile empty({});
  MainFormTest window;
  const double emptyOpen = Best([&] { window.Open(empty.Path()); });
  const double fullOpen = Best([&] { window.Open(many.Path()); });
  const std::size_t rows = window.Record().RecordListView->RowCount();
  window.Record().FromCharsetBox->Select(kFromAll);
  window.Record().ToCharsetBox->Select(kToRussian);
  const double execute = Best([&] { window.Execute(); });
  PlainRows plain;
  const double engineScan = Best([&] {
    plain = PlainRows();
    glyphwright::ScanFile(many.Path().c_str(), plain);
  });
  const double engineRewrite =
      Best([&] { glyphwright::RewriteCharsets(many.Path().c_str(), plain, kFromAll, kToRussian); });
  std::printf("records %zu, file %zu bytes, rows listed %zu\n", kRecordCount, many.Read().size(), rows);
  std::printf("open (dialog, scan, fill): %.3f s; dialog alone %.3f s; rows %.3f s\n", fullOpen, emptyOpen,
              fullOpen - emptyOpen);
  std::printf("execute (rewrite every row, update column 2): %.3f s\n", execute);
  std::printf("engine alone: scan %.3f s, rewrite %.3f s\n", engineScan, engineRewrite);
  return rows == kRecordCount ? 0 : 1;
}
