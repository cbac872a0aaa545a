// The main form as CreateMainForm builds it: the bound values, the size
// lock, focus, the application window, and the ways it closes.
#include <gtest/gtest.h>
#include <windows.h>
// after windows.h, which it needs
#include <commctrl.h>

#include "captions.h"
#include "charset_table.h"
#include "ui_test_support.h"

namespace glyphwright::ui::testing {
namespace {

// Both style constants are compared with the whole style word, so a bit gained or lost fails the
// test. WS_THICKFRAME is present although the form can't be sized, so the size lock has to work
// through messages. There is no minimise or maximise box.
constexpr DWORD kMainFormStyle =
    WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
constexpr DWORD kMainFormExStyle = WS_EX_DLGMODALFRAME | WS_EX_WINDOWEDGE | WS_EX_CONTROLPARENT;

class MainForm : public MainFormTest, public ::testing::Test {};

// GetWindowRect answers in screen coordinates. Mapping from nullptr, the screen, to the parent
// gives the client coordinates that the expected tables use. A RECT is passed as two points, hence
// the count of 2.
RECT ClientBounds(HWND control) {
  RECT bounds{};
  GetWindowRect(control, &bounds);
  MapWindowPoints(nullptr, GetParent(control), reinterpret_cast<POINT*>(&bounds), 2);
  return bounds;
}

// A fresh device context holds the system's default font, so the control's own font is selected
// before measuring; otherwise the extent would not match what the control draws. The previous
// object goes back before the context is released.
SIZE CaptionExtent(HWND control) {
  const std::wstring caption = WindowText(control);
  HDC context = GetDC(control);
  const HGDIOBJ previous =
      SelectObject(context, reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)));
  SIZE extent{};
  GetTextExtentPoint32W(context, caption.c_str(), static_cast<int>(caption.size()), &extent);
  SelectObject(context, previous);
  ReleaseDC(control, context);
  return extent;
}

// CB_GETLBTEXT takes no buffer size, so an item must fit in 64 characters with its terminating
// null. A longer charset name needs a larger buffer here.
std::vector<std::wstring> BoxItems(HWND box) {
  std::vector<std::wstring> items;
  const auto count = static_cast<int>(SendMessageW(box, CB_GETCOUNT, 0, 0));
  for (int i = 0; i < count; ++i) {
    wchar_t text[64] = {};
    SendMessageW(box, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
    items.emplace_back(text);
  }
  return items;
}

// Widens char by char without a code page, which is right only for ASCII.
std::wstring Wide(std::string_view ascii) {
  return {ascii.begin(), ascii.end()};
}

TEST_F(MainForm, FormHasItsTitlePlaceFrameFontAndOwner) {
  EXPECT_EQ(WindowText(Form()), L"MainForm");
  RECT outer{};
  GetWindowRect(Form(), &outer);
  EXPECT_EQ(outer.left, 452);
  EXPECT_EQ(outer.top, 222);
  RECT client{};
  GetClientRect(Form(), &client);
  // A client rectangle starts at 0,0, so right and bottom are the width and height.
  EXPECT_EQ(client.right, 537);
  EXPECT_EQ(client.bottom, 220);
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(Form(), GWL_STYLE)), kMainFormStyle);
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(Form(), GWL_EXSTYLE)), kMainFormExStyle);
  EXPECT_EQ(GetWindow(Form(), GW_OWNER), App().Handle());
  EXPECT_EQ(SendMessageW(Form(), WM_GETICON, ICON_BIG, 0), 0);
  // System colour brushes are shared and owned by the system, so comparing handles is enough and
  // nothing is deleted.
  EXPECT_EQ(GetClassLongPtrW(Form(), GCLP_HBRBACKGROUND),
            reinterpret_cast<ULONG_PTR>(GetSysColorBrush(COLOR_BTNFACE)));

  LOGFONTW font{};
  ASSERT_NE(GetObjectW(Record().Window->Font(), sizeof(font), &font), 0);
  // A negative height asks for the character height without internal leading: 8 points at 96 dpi
  // is 8 * 96 / 72, rounded to 11 pixels.
  EXPECT_EQ(font.lfHeight, -11);
  // 204 is 0xCC, RUSSIAN_CHARSET.
  EXPECT_EQ(font.lfCharSet, 204);
  EXPECT_STREQ(font.lfFaceName, L"MS Sans Serif");
  EXPECT_EQ(font.lfWidth, 0);
  EXPECT_EQ(font.lfWeight, 0);
}

TEST_F(MainForm, SevenControlsInOrderWithClassesTextsPlacesAndStyles) {
  struct Expected {
    HWND Control;
    const wchar_t* Class;
    std::wstring Text;
    RECT Bounds;  // right and bottom 0: fitted to the caption
    DWORD Style;
    DWORD ExStyle;
  };
  MainFormRecord& r = Record();
  // A box hands WS_VSCROLL on to its list and draws its sunken edge itself.
  constexpr DWORD kBoxStyleKept =
      CBS_DROPDOWN | CBS_AUTOHSCROLL | CBS_NOINTEGRALHEIGHT | CBS_HASSTRINGS | WS_TABSTOP;
  // The rows must stand in the order in which Children returns the windows, as the two are
  // compared index by index. A control added to the form needs its row at the same place.
  const Expected controls[] = {
      {r.ReplaceLabel->Handle(),
       L"Static",
       std::wstring(kReplaceCaption),
       {288, 168, 0, 0},
       SS_LEFTNOWORDWRAP | SS_NOPREFIX | SS_NOTIFY,
       0},
      {r.OpenButton->Handle(),
       L"Button",
       std::wstring(kOpenCaption),
       {8, 8, 105, 30},
       BS_PUSHLIKE | BS_NOTIFY | WS_TABSTOP,
       0},
      {r.RecordListView->Handle(),
       L"SysListView32",
       L"",
       {112, 8, 529, 161},
       LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_SHAREIMAGELISTS | WS_TABSTOP,
       WS_EX_CLIENTEDGE},
      {r.ExecuteButton->Handle(),
       L"Button",
       std::wstring(kExecuteCaption),
       {360, 192, 528, 214},
       BS_PUSHLIKE | BS_NOTIFY | WS_TABSTOP,
       0},
      {r.FromCharsetBox->Handle(), L"ComboBox", L"ALL", {112, 168, 281, 0}, kBoxStyleKept, 0},
      {r.ToCharsetBox->Handle(), L"ComboBox", L"ANSI_CHARSET", {360, 168, 529, 0}, kBoxStyleKept, 0},
      {r.UndoCheckBox->Handle(),
       L"Button",
       std::wstring(kUndoCaption),
       {112, 192, 0, 0},
       BS_AUTOCHECKBOX | BS_NOTIFY | WS_TABSTOP | WS_DISABLED,
       0},
  };
  const std::vector<HWND> children = Children(Form());
  ASSERT_EQ(children.size(), std::size(controls));
  const auto formFont = reinterpret_cast<WPARAM>(Record().Window->Font());
  for (std::size_t i = 0; i < children.size(); ++i) {
    const Expected& expected = controls[i];
    SCOPED_TRACE(expected.Text);
    EXPECT_EQ(children[i], expected.Control);
    // Window class names ignore case, and the registered spelling may differ from the one used to
    // create the control.
    EXPECT_EQ(_wcsicmp(ClassName(children[i]).c_str(), expected.Class), 0) << ClassName(children[i]);
    EXPECT_EQ(WindowText(children[i]), expected.Text);
    const RECT bounds = ClientBounds(children[i]);
    EXPECT_EQ(bounds.left, expected.Bounds.left);
    EXPECT_EQ(bounds.top, expected.Bounds.top);
    if (expected.Bounds.right != 0) {
      EXPECT_EQ(bounds.right, expected.Bounds.right);
    }
    // The two boxes give a right edge but no bottom, so their width is checked here and their
    // height is not.
    if (expected.Bounds.bottom != 0) {
      EXPECT_EQ(bounds.bottom, expected.Bounds.bottom);
    }
    const auto style = static_cast<DWORD>(GetWindowLongW(children[i], GWL_STYLE));
    // The two masked bits are left out of the table because they say nothing about the kind of
    // control; visibility is checked on its own below. WS_DISABLED stays in, which is how the undo
    // box is seen to start disabled.
    EXPECT_EQ(style & ~(WS_CHILD | WS_VISIBLE), expected.Style) << std::hex << style;
    // Only the sunken edge is compared; other extended bits are ignored.
    EXPECT_EQ(GetWindowLongW(children[i], GWL_EXSTYLE) & WS_EX_CLIENTEDGE,
              static_cast<LONG>(expected.ExStyle));
    EXPECT_TRUE(IsWindowVisible(children[i]));
    EXPECT_EQ(static_cast<WPARAM>(SendMessageW(children[i], WM_GETFONT, 0, 0)), formFont);
  }
  // The table above leaves WS_VSCROLL out of the box style, so it is looked for on the list
  // window. GetComboBoxInfo fails unless cbSize is set first.
  for (DropDownBox* box : {r.FromCharsetBox, r.ToCharsetBox}) {
    COMBOBOXINFO info{};
    info.cbSize = sizeof(info);
    ASSERT_TRUE(GetComboBoxInfo(box->Handle(), &info));
    EXPECT_NE(GetWindowLongW(info.hwndList, GWL_STYLE) & WS_VSCROLL, 0);
  }
}

TEST_F(MainForm, LabelAndCheckBoxAreFittedToTheirCaptions) {
  struct Fit {
    HWND Control;
    int ExtraWidth, ExtraHeight;
  };
  // The extra pixels are added to the measured caption: a caption of 60 by 13 would need a label
  // of 61 by 14 and a check box of 84 by 19.
  for (const Fit& fit :
       {Fit{Record().ReplaceLabel->Handle(), 1, 1}, Fit{Record().UndoCheckBox->Handle(), 24, 6}}) {
    const SIZE text = CaptionExtent(fit.Control);
    const RECT bounds = ClientBounds(fit.Control);
    // Keeps a missing caption or a failed measurement from passing as a fit.
    EXPECT_GT(text.cx, 0);
    EXPECT_EQ(bounds.right - bounds.left, text.cx + fit.ExtraWidth);
    EXPECT_EQ(bounds.bottom - bounds.top, text.cy + fit.ExtraHeight);
  }
}

TEST_F(MainForm, ListViewStartsEmptyWithThreeColumnsAndItsColours) {
  const HWND list = Record().RecordListView->Handle();
  EXPECT_EQ(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0), 0);
  EXPECT_EQ(SendMessageW(list, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0), LVS_EX_FULLROWSELECT);
  EXPECT_EQ(static_cast<COLORREF>(SendMessageW(list, LVM_GETBKCOLOR, 0, 0)), GetSysColor(COLOR_WINDOW));
  EXPECT_EQ(static_cast<COLORREF>(SendMessageW(list, LVM_GETTEXTCOLOR, 0, 0)), RGB(0, 0, 0));
  const struct {
    const wchar_t* Caption;
    int Width;
  } columns[] = {{L"Offset", 70}, {L"Font", 70}, {L"Charset", 200}};
  for (int i = 0; i < 3; ++i) {
    wchar_t caption[32] = {};
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
    column.pszText = caption;
    column.cchTextMax = 32;
    ASSERT_TRUE(
        SendMessageW(list, LVM_GETCOLUMNW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&column)));
    EXPECT_STREQ(caption, columns[i].Caption);
    EXPECT_EQ(column.cx, columns[i].Width);
    // The format word can carry image and header flags too, so only the alignment bits are
    // compared.
    EXPECT_EQ(column.fmt & LVCFMT_JUSTIFYMASK, LVCFMT_LEFT);
  }
  LVCOLUMNW none{};
  none.mask = LVCF_WIDTH;
  // Asking for index 3 must fail, which proves that there are exactly three columns.
  EXPECT_FALSE(SendMessageW(list, LVM_GETCOLUMNW, 3, reinterpret_cast<LPARAM>(&none)));
}

TEST_F(MainForm, BoxesListTheCharsetTableAndSelectTheFirstItem) {
  const std::vector<std::wstring> from = BoxItems(Record().FromCharsetBox->Handle());
  const std::vector<std::wstring> to = BoxItems(Record().ToCharsetBox->Handle());
  ASSERT_EQ(from.size(), 20u);
  ASSERT_EQ(to.size(), 19u);
  EXPECT_EQ(from[0], L"ALL");
  // Entry 0 of the table is passed over, as the first box shows ALL there. The second box has no
  // such item, so its indexes run one lower: table entry 1 is from[1] and to[0], ANSI_CHARSET.
  // Code that turns a selection into a charset has to allow for this shift.
  for (std::size_t k = 1; k < kCharsetEntryCount; ++k) {
    EXPECT_EQ(from[k], Wide(CharsetTable[k].Name));
    EXPECT_EQ(to[k - 1], from[k]);
  }
  EXPECT_EQ(Record().FromCharsetBox->SelectedIndex(), 0);
  EXPECT_EQ(Record().ToCharsetBox->SelectedIndex(), 0);
  EXPECT_FALSE(IsWindowEnabled(Record().UndoCheckBox->Handle()));
  EXPECT_EQ(SendMessageW(Record().UndoCheckBox->Handle(), BM_GETCHECK, 0, 0), BST_UNCHECKED);
}

TEST_F(MainForm, DroppedBoxMakesRoomForEightItems) {
  const HWND box = Record().ToCharsetBox->Handle();
  RECT closed{};
  GetWindowRect(box, &closed);
  const int height = closed.bottom - closed.top;
  COMBOBOXINFO info{};
  info.cbSize = sizeof(info);
  ASSERT_TRUE(GetComboBoxInfo(box, &info));
  SendMessageW(box, CB_SHOWDROPDOWN, TRUE, 0);
  PumpMessages();
  RECT list{};
  // The list has to be measured while it is dropped, before the next message closes it.
  GetWindowRect(info.hwndList, &list);
  SendMessageW(box, CB_SHOWDROPDOWN, FALSE, 0);
  PumpMessages();
  // The box with its list: the closed box and the list below it.
  EXPECT_EQ(height + list.bottom - list.top, height * (8 + 1) + 2);
  // The same width as the box itself, 529 - 360.
  EXPECT_EQ(list.right - list.left, 169);
  RECT after{};
  GetWindowRect(box, &after);
  EXPECT_EQ(after.bottom - after.top, height);
}

TEST_F(MainForm, TypingIntoABoxLeavesItWithNoSelectedItem) {
  const HWND box = Record().ToCharsetBox->Handle();
  COMBOBOXINFO info{};
  info.cbSize = sizeof(info);
  ASSERT_TRUE(GetComboBoxInfo(box, &info));
  // The character goes to the edit field inside the box, as real typing would. The text then no
  // longer stands for a list item, so callers must be ready for an index of -1.
  SendMessageW(info.hwndItem, WM_CHAR, L'x', 0);
  PumpMessages();
  EXPECT_EQ(Record().ToCharsetBox->SelectedIndex(), -1);
  Record().ToCharsetBox->Select(3);
  EXPECT_EQ(Record().ToCharsetBox->SelectedIndex(), 3);
}

TEST_F(MainForm, FocusStartsOnOpenButtonAndTabDoesNotMoveIt) {
  SetForegroundWindow(Form());
  PumpMessages();
  ASSERT_EQ(GetFocus(), Record().OpenButton->Handle());
  // The keys are posted, not sent, so that they pass through the message loop, where dialog-style
  // Tab handling would take them. Sent straight to the button they would bypass it and prove
  // nothing.
  PostMessageW(GetFocus(), WM_KEYDOWN, VK_TAB, 0);
  PostMessageW(GetFocus(), WM_CHAR, VK_TAB, 0);
  PostMessageW(GetFocus(), WM_KEYUP, VK_TAB, 0);
  PumpMessages();
  EXPECT_EQ(GetFocus(), Record().OpenButton->Handle());
}

TEST_F(MainForm, SizeLockRefusesSizingAndMaximising) {
  RECT before{};
  GetWindowRect(Form(), &before);
  const SIZE size{before.right - before.left, before.bottom - before.top};

  MINMAXINFO limits{};
  // Equal minimum and maximum track sizes leave the system no other size to offer while dragging.
  SendMessageW(Form(), WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
  EXPECT_EQ(limits.ptMinTrackSize.x, size.cx);
  EXPECT_EQ(limits.ptMinTrackSize.y, size.cy);
  EXPECT_EQ(limits.ptMaxTrackSize.x, size.cx);
  EXPECT_EQ(limits.ptMaxTrackSize.y, size.cy);

  // Each point lies on a sizing edge or corner of the frame.
  const POINT edges[] = {{before.left + 1, before.top + size.cy / 2},
                         {before.right - 2, before.top + size.cy / 2},
                         {before.left + size.cx / 2, before.bottom - 2},
                         {before.right - 2, before.bottom - 2},
                         {before.left + 1, before.top + 1}};
  for (const POINT& point : edges) {
    const LRESULT hit = SendMessageW(Form(), WM_NCHITTEST, 0, MAKELPARAM(point.x, point.y));
    // The hit codes from HTLEFT to HTBOTTOMRIGHT are consecutive and cover all eight sizing edges
    // and corners, so one range check is enough.
    EXPECT_FALSE(hit >= HTLEFT && hit <= HTBOTTOMRIGHT) << hit << " at " << point.x << "," << point.y;
  }
  const UINT sizeItem = GetMenuState(GetSystemMenu(Form(), FALSE), SC_SIZE, MF_BYCOMMAND);
  EXPECT_NE(sizeItem & MF_GRAYED, 0u);

  // Tries the two ways round the frame: a size set by code, and a double click on the caption,
  // which normally maximises a window. SWP_NOMOVE makes the zero position ignored.
  SetWindowPos(Form(), nullptr, 0, 0, size.cx + 100, size.cy + 100, SWP_NOMOVE | SWP_NOZORDER);
  SendMessageW(Form(), WM_NCLBUTTONDBLCLK, HTCAPTION, 0);
  PumpMessages();
  EXPECT_FALSE(IsZoomed(Form()));
  RECT after{};
  GetWindowRect(Form(), &after);
  EXPECT_EQ(after.right - after.left, size.cx);
  EXPECT_EQ(after.bottom - after.top, size.cy);
}

TEST_F(MainForm, ApplicationWindowCarriesTitleTaskbarButtonAndTrimmedMenu) {
  const HWND app = App().Handle();
  EXPECT_EQ(WindowText(app), L"Glyphwright");
  // The system adds WS_CLIPSIBLINGS to every top-level window.
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(app, GWL_STYLE)) & ~WS_CLIPSIBLINGS,
            static_cast<DWORD>(WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX));
  // WS_EX_APPWINDOW is what puts the window on the taskbar although it has no area.
  EXPECT_EQ(GetWindowLongW(app, GWL_EXSTYLE) & ~WS_EX_WINDOWEDGE, WS_EX_APPWINDOW);
  RECT bounds{};
  GetWindowRect(app, &bounds);
  EXPECT_EQ(bounds.left, 0);
  EXPECT_EQ(bounds.top, 0);
  EXPECT_EQ(bounds.right, 0);
  EXPECT_EQ(bounds.bottom, 0);
  const HMENU menu = GetSystemMenu(app, FALSE);
  for (UINT deleted : {SC_SIZE, SC_MOVE, SC_MAXIMIZE}) {
    // GetMenuState returns -1 for an item that doesn't exist, so these are removed and not just
    // greyed.
    EXPECT_EQ(GetMenuState(menu, deleted, MF_BYCOMMAND), static_cast<UINT>(-1)) << deleted;
  }
  EXPECT_NE(GetMenuState(menu, SC_RESTORE, MF_BYCOMMAND) & MF_GRAYED, 0u);
  EXPECT_NE(GetMenuState(menu, SC_MINIMIZE, MF_BYCOMMAND), static_cast<UINT>(-1));
  EXPECT_NE(GetMenuState(menu, SC_CLOSE, MF_BYCOMMAND), static_cast<UINT>(-1));
}

TEST_F(MainForm, MinimisingTheFormMinimisesTheApplication) {
  SendMessageW(Form(), WM_SYSCOMMAND, SC_MINIMIZE, 0);
  PumpMessages();
  EXPECT_TRUE(IsIconic(App().Handle()));
  // The form itself is never iconic: the command is passed to the application window, its owner,
  // and the form is hidden with it. Restoring the owner brings it back.
  EXPECT_FALSE(IsIconic(Form()));
  EXPECT_FALSE(IsWindowVisible(Form()));
  SendMessageW(App().Handle(), WM_SYSCOMMAND, SC_RESTORE, 0);
  PumpMessages();
  EXPECT_TRUE(IsWindowVisible(Form()));
}

TEST(MainFormClosing, EveryWayOfClosingDestroysTheFormAndQuits) {
  struct Way {
    const char* Name;
    bool ToApplication;
    UINT Message;
    WPARAM Command;
  };
  for (const Way& way : {Way{"WM_CLOSE on MainForm", false, WM_CLOSE, 0},
                         Way{"SC_CLOSE on MainForm", false, WM_SYSCOMMAND, SC_CLOSE},
                         Way{"SC_CLOSE on the application", true, WM_SYSCOMMAND, SC_CLOSE}}) {
    SCOPED_TRACE(way.Name);
    LoadCommonControls();
    // Closing ends the application, so each way gets a new one, and the shared fixture isn't used.
    auto app = std::make_unique<Application>(kApplicationTitle);
    MainFormRecord* record = nullptr;
    CreateMainForm(record, *app);
    ShowApplication(*app);
    PumpMessages();
    // The handle is kept now because MainForm() is null once the form has closed.
    const HWND form = app->MainForm()->Handle();
    PostMessageW(way.ToApplication ? app->Handle() : form, way.Message, way.Command, 0);
    EXPECT_TRUE(PumpMessages());  // WM_QUIT came
    EXPECT_FALSE(IsWindow(form));
    EXPECT_EQ(app->MainForm(), nullptr);
  }
}

void CountClick(int& clicks, PushButton&) {
  ++clicks;
}

TEST(PushButtonClicks, SecondPressOfADoubleClickIsAClickOfItsOwn) {
  Application app(kApplicationTitle);
  FormWindow& form = app.MakeForm({L"Buttons", 0, 0, 200, 100, WS_OVERLAPPEDWINDOW, 0});
  PushButton& button = form.Make<PushButton>(form, L"Press", ControlPlace{0, 0, 80, kControlHeight});
  int clicks = 0;
  button.SetClick(BindClick<int, PushButton, CountClick>(clicks));
  form.ShowTree();
  PumpMessages();
  const LPARAM inside = MAKELPARAM(5, 5);
  SendMessageW(button.Handle(), WM_LBUTTONDOWN, MK_LBUTTON, inside);
  SendMessageW(button.Handle(), WM_LBUTTONUP, 0, inside);
  SendMessageW(button.Handle(), WM_LBUTTONDBLCLK, MK_LBUTTON, inside);
  SendMessageW(button.Handle(), WM_LBUTTONUP, 0, inside);
  PumpMessages();
  EXPECT_EQ(clicks, 2);
}

}  // namespace
}  // namespace glyphwright::ui::testing
