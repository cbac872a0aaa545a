#include "main_form.h"

#include "captions.h"
#include "charset_table.h"
#include "scan.h"
#include "user_messages.h"
#include "window_rewrite.h"

namespace glyphwright::ui {
namespace {

// The form's default style less the minimise and maximise boxes.
constexpr DWORD kDefaultFormStyle = WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_CAPTION | WS_SYSMENU |
                                    WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
constexpr DWORD kMainFormStyle = kDefaultFormStyle & ~(WS_MINIMIZEBOX | WS_MAXIMIZEBOX);
constexpr DWORD kMainFormExStyle = WS_EX_CONTROLPARENT | WS_EX_DLGMODALFRAME | WS_EX_WINDOWEDGE;
constexpr int kMainFormLeft = 452;
constexpr int kMainFormTop = 222;
// Client area, not outer size: FormWindow adds the frame. The list ends at 112 + 417 = 529, which
// leaves the same 8 pixels on the right as the Open button has on the left.
constexpr int kMainFormClientWidth = 537;
constexpr int kMainFormClientHeight = 220;
constexpr FormSettings kMainFormSettings{kMainFormTitle,       kMainFormLeft,         kMainFormTop,
                                         kMainFormClientWidth, kMainFormClientHeight, kMainFormStyle,
                                         kMainFormExStyle};

// Negative, so the font mapper matches 11 pixels of character height, not cell height.
constexpr int kFontHeight = -11;
constexpr BYTE kFontCharset = RUSSIAN_CHARSET;
constexpr COLORREF kBlack = RGB(0, 0, 0);

// The label and the check box get their size from their captions.
constexpr ControlPlace kReplaceLabelPlace{288, 168};
constexpr ControlPlace kOpenButtonPlace{8, 8, 97, kControlHeight};
constexpr ControlPlace kRecordListPlace{112, 8, 417, 153};
constexpr ControlPlace kExecuteButtonPlace{360, 192, 168, kControlHeight};
constexpr int kCharsetBoxWidth = 169;
constexpr ControlPlace kFromBoxPlace{112, 168, kCharsetBoxWidth, kControlHeight};
constexpr ControlPlace kToBoxPlace{360, 168, kCharsetBoxWidth, kControlHeight};
constexpr ControlPlace kUndoCheckBoxPlace{112, 192};
// Room beside the caption: a pixel for the label, the box itself for the check box.
constexpr int kLabelExtraWidth = 1;
constexpr int kLabelExtraHeight = 1;
constexpr int kCheckBoxExtraWidth = 24;
constexpr int kCheckBoxExtraHeight = 6;
// Undo records are not made yet: the box stands greyed, unchecked.
constexpr bool kUndoRecordsOffered = false;

constexpr int kOffsetColumnWidth = 70;
constexpr int kFontColumnWidth = 70;
constexpr int kCharsetColumnWidth = 200;
constexpr ListColumn kRecordColumns[] = {
    {kOffsetColumnCaption, kOffsetColumnWidth},
    {kFontColumnCaption, kFontColumnWidth},
    {kCharsetColumnCaption, kCharsetColumnWidth},
};

DropDownBox& MakeCharsetBox(FormWindow& form, const ControlPlace& place, std::size_t firstEntry) {
  DropDownBox& box = form.Make<DropDownBox>(form, place);
  for (std::size_t entry = firstEntry; entry < kCharsetEntryCount; ++entry)
    box.AddItem(CharsetTable[entry].Name);
  box.Select(0);
  return box;
}

}  // namespace

void CreateMainForm(MainFormRecord*& record, Application& application) {
  auto madeRecord = std::make_unique<MainFormRecord>();
  MainFormRecord& made = *madeRecord;
  record = &made;
  FormWindow& form = application.MakeForm(kMainFormSettings);
  form.Keep(std::move(madeRecord));
  made.Window = &form;
  form.SetFont(kFontHeight, kFontCharset, kFontFace);

  made.OpenDialog = &form.Make<FileOpenDialog>();

  made.ReplaceLabel = &MakeStaticLabel(form, kReplaceCaption, kReplaceLabelPlace);
  FitToCaption(*made.ReplaceLabel, kLabelExtraWidth, kLabelExtraHeight);

  made.OpenButton = &form.Make<PushButton>(form, kOpenCaption, kOpenButtonPlace);

  ReportListView& list = form.Make<ReportListView>(form, kRecordListPlace);
  list.SetColors(GetSysColor(COLOR_WINDOW), kBlack);
  for (const ListColumn& column : kRecordColumns) list.AddColumn(column);
  made.RecordListView = &list;

  made.ExecuteButton = &form.Make<PushButton>(form, kExecuteCaption, kExecuteButtonPlace);

  made.FromCharsetBox = &MakeCharsetBox(form, kFromBoxPlace, kAllCharsetsIndex);
  made.ToCharsetBox = &MakeCharsetBox(form, kToBoxPlace, kAllCharsetsIndex + 1);

  made.UndoCheckBox = &MakeCheckBox(form, kUndoCaption, kUndoCheckBoxPlace, kUndoRecordsOffered);
  FitToCaption(*made.UndoCheckBox, kCheckBoxExtraWidth, kCheckBoxExtraHeight);

  made.OpenButton->SetClick(BindClick<MainFormRecord, PushButton, OpenCommand>(made));
  made.ExecuteButton->SetClick(BindClick<MainFormRecord, PushButton, ExecuteCommand>(made));
  made.OpenDialog->SetOwner(form.Handle());
  form.TurnOnSizeLock();
  form.ClearIcon();
}

void OpenCommand(MainFormRecord& record, PushButton&) {
  ReportListView& list = *record.RecordListView;
  list.Clear();
  FileOpenDialog& dialog = *record.OpenDialog;
  // A page of text: on the heap, as no frame of the window's may come near a page.
  const auto text = std::make_unique<MessageText>();
  bool tell = false;
  if (dialog.Run()) {
    // The words are found while the list still waits to redraw; they show after.
    RedrawPause pause(list);
    tell = DescribeScan(ScanFile(dialog.Path(), list), dialog.Path(), *text);
  } else {
    tell = DescribeDialogFailure(dialog.Failure(), *text);
  }
  if (tell) TellUser(record.Window->Handle(), *text);
}

void ExecuteCommand(MainFormRecord& record, PushButton&) {
  const BoxChoice choice{record.FromCharsetBox->SelectedIndex(), record.ToCharsetBox->SelectedIndex()};
  ReportListView& list = *record.RecordListView;
  const auto text = std::make_unique<MessageText>();
  bool tell = false;
  {
    // As for Open: the words are found before the list redraws, and show after.
    RedrawPause pause(list);
    const wchar_t* path = record.OpenDialog->Path();
    tell = DescribeRewrite(RewriteListedRecords(path, list, choice), choice, path, *text);
  }
  if (tell) TellUser(record.Window->Handle(), *text);
}

}  // namespace glyphwright::ui
