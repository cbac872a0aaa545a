#include "window_layer.h"

#include <commctrl.h>

#include <algorithm>

namespace glyphwright::ui {
namespace {

constexpr wchar_t kFormClassName[] = L"GlyphwrightForm";
constexpr wchar_t kApplicationClassName[] = L"GlyphwrightApplication";
// Caption plus terminator; every caption of ours is far shorter.
constexpr std::size_t kMaxCaptionLength = 256;
constexpr std::size_t kMaxFaceNameLength = LF_FACESIZE - 1;
constexpr COLORREF kTextColor = RGB(0, 0, 0);
// The drop-down list shows this many items at most and scrolls for the rest.
constexpr int kMaxDroppedItems = 8;
constexpr int kDroppedExtraHeight = 2;
constexpr UINT kCommonControlClasses = 0xFF;
constexpr DWORD kApplicationStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
constexpr DWORD kApplicationExStyle = WS_EX_APPWINDOW;
// The low four bits of a WM_SYSCOMMAND code are the system's own.
constexpr WPARAM kSystemCommandMask = 0xFFF0;

// The object a window was made for: handed over at WM_NCCREATE, kept in the
// window's user data, found again for every later message.
template <class T>
T* WindowObject(HWND hwnd, UINT message, LPARAM lParam) {
  // Some messages, WM_GETMINMAXINFO among them, can arrive before WM_NCCREATE. The result is then
  // null, as it is after the user data has been cleared, and callers must pass such messages to
  // DefWindowProcW.
  if (message == WM_NCCREATE) {
    const auto* creation = reinterpret_cast<CREATESTRUCTW*>(lParam);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(creation->lpCreateParams));
  }
  return reinterpret_cast<T*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
}

HINSTANCE ModuleInstance() {
  return GetModuleHandleW(nullptr);
}

void RegisterWindowClass(const wchar_t* name, WNDPROC procedure, int background) {
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = procedure;
  windowClass.hInstance = ModuleInstance();
  windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  windowClass.hbrBackground = GetSysColorBrush(background);
  windowClass.lpszClassName = name;
  // Registered already by an earlier window of the process: the class stands as it is.
  if (RegisterClassW(&windowClass) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) OutOfMemory();
}

// The eight edge and corner codes, HTLEFT to HTBOTTOMRIGHT, are consecutive, so a range check
// covers them.
bool IsSizingEdge(LRESULT hit) {
  return hit >= HTLEFT && hit <= HTBOTTOMRIGHT;
}

}  // namespace

// Also the answer to a window, class, font or list item that could not be created. ExitProcess
// ends the process here, so callers need no error path, and no destructor on their stacks runs.
void OutOfMemory() {
  ExitProcess(kOutOfMemoryExitCode);
}

void InternalFault() {
  ExitProcess(kInternalFaultExitCode);
}

// ---- Control

Control::Control(FormWindow& parent, const wchar_t* className, const wchar_t* text, DWORD style,
                 DWORD exStyle, const ControlPlace& place) {
  Hwnd = CreateWindowExW(exStyle, className, text, WS_CHILD | style, place.Left, place.Top, place.Width,
                         place.Height, parent.Handle(), nullptr, ModuleInstance(), nullptr);
  if (Hwnd == nullptr) OutOfMemory();
  SendMessageW(Hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(parent.Font()), FALSE);
  parent.AddControl(*this);
}

Control::~Control() {
  if (Hwnd != nullptr) DestroyWindow(Hwnd);
}

void Control::SetSize(int width, int height) {
  SetWindowPos(Hwnd, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// ---- PushButton

namespace {
// A plain push button: BS_PUSHBUTTON is 0, BS_PUSHLIKE keeps it one.
constexpr DWORD kPushButtonStyle = BS_PUSHBUTTON | BS_PUSHLIKE | BS_NOTIFY | WS_TABSTOP;
}  // namespace

PushButton::PushButton(FormWindow& parent, const wchar_t* text, const ControlPlace& place)
    : Control(parent, L"BUTTON", text, kPushButtonStyle, 0, place) {
  SetWindowLongPtrW(Hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  SystemProc = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(Hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&PushButton::ButtonProc)));
}

LRESULT CALLBACK PushButton::ButtonProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* button = reinterpret_cast<PushButton*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  // The second press of a double click is a press of its own: two clicks.
  if (message == WM_LBUTTONDBLCLK) message = WM_LBUTTONDOWN;
  return CallWindowProcW(button->SystemProc, hwnd, message, wParam, lParam);
}

// BS_NOTIFY makes the button report focus changes and more through the same route, so the code is
// checked; a button without a handler ignores its clicks.
void PushButton::OnCommand(WORD code) {
  if (code == BN_CLICKED && Click.Handler != nullptr) Click.Handler(Click.Context, *this);
}

// ---- Label, check box

namespace {

class PlainControl final : public Control {
 public:
  PlainControl(FormWindow& parent, const wchar_t* className, const wchar_t* text, DWORD style,
               const ControlPlace& place)
      : Control(parent, className, text, style, 0, place) {}
};

}  // namespace

Control& MakeStaticLabel(FormWindow& form, const wchar_t* text, const ControlPlace& place) {
  return form.Make<PlainControl>(form, L"STATIC", text, SS_LEFTNOWORDWRAP | SS_NOPREFIX | SS_NOTIFY, place);
}

Control& MakeCheckBox(FormWindow& form, const wchar_t* text, const ControlPlace& place, bool enabled) {
  const DWORD style = BS_AUTOCHECKBOX | BS_NOTIFY | WS_TABSTOP | (enabled ? 0 : WS_DISABLED);
  return form.Make<PlainControl>(form, L"BUTTON", text, style, place);
}

void FitToCaption(Control& control, int extraWidth, int extraHeight) {
  std::array<wchar_t, kMaxCaptionLength> caption;
  // The control is this thread's own: its text comes as GetWindowText would get it.
  const auto length = static_cast<int>(
      SendMessageW(control.Handle(), WM_GETTEXT, caption.size(), reinterpret_cast<LPARAM>(caption.data())));
  SIZE extent{};
  HDC context = GetDC(control.Handle());
  const HGDIOBJ previous =
      SelectObject(context, reinterpret_cast<HFONT>(SendMessageW(control.Handle(), WM_GETFONT, 0, 0)));
  GetTextExtentPoint32W(context, caption.data(), length, &extent);
  SelectObject(context, previous);
  ReleaseDC(control.Handle(), context);
  control.SetSize(extent.cx + extraWidth, extent.cy + extraHeight);
}

// ---- DropDownBox

DropDownBox::DropDownBox(FormWindow& parent, const ControlPlace& place)
    : Control(
          parent, L"COMBOBOX", nullptr,
          CBS_DROPDOWN | CBS_AUTOHSCROLL | CBS_NOINTEGRALHEIGHT | CBS_HASSTRINGS | WS_VSCROLL | WS_TABSTOP,
          WS_EX_CLIENTEDGE, place) {}

void DropDownBox::AddItem(std::string_view asciiText) {
  std::array<wchar_t, kMaxCaptionLength> item;
  const std::size_t length = std::min(asciiText.size(), item.size() - 1);
  std::copy_n(asciiText.data(), length, item.data());
  item[length] = L'\0';
  const LRESULT added = SendMessageW(Hwnd, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.data()));
  if (added == CB_ERR || added == CB_ERRSPACE) OutOfMemory();
}

void DropDownBox::Select(int index) {
  SendMessageW(Hwnd, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

// CB_ERR, which is -1, comes back when no item is selected, for example after typing into the edit
// part.
int DropDownBox::SelectedIndex() const {
  return static_cast<int>(SendMessageW(Hwnd, CB_GETCURSEL, 0, 0));
}

void DropDownBox::OnCommand(WORD code) {
  if (code != CBN_DROPDOWN) return;
  // The box's own height while closed; the list below it gets room for up to eight items.
  RECT closed{};
  GetWindowRect(Hwnd, &closed);
  const int height = closed.bottom - closed.top;
  // At least 1, so an empty box still gets room for one line. With a closed height of 22, three
  // items give 22 * 4 + 2 = 90, and twenty are cut to eight, 22 * 9 + 2 = 200.
  const int items = std::clamp(static_cast<int>(SendMessageW(Hwnd, CB_GETCOUNT, 0, 0)), 1, kMaxDroppedItems);
  SetSize(closed.right - closed.left, height * (items + 1) + kDroppedExtraHeight);
}

// ---- FormWindow

FormWindow::FormWindow(Application& owner, const FormSettings& settings) : OwnerApplication(owner) {
  RegisterWindowClass(kFormClassName, &FormWindow::FormProc, COLOR_BTNFACE);
  const DWORD style = settings.Style & ~WS_VISIBLE;
  RECT outer{0, 0, settings.ClientWidth, settings.ClientHeight};
  AdjustWindowRectEx(&outer, style, FALSE, settings.ExStyle);
  CreateWindowExW(settings.ExStyle, kFormClassName, settings.Title, style, settings.Left, settings.Top,
                  outer.right - outer.left, outer.bottom - outer.top, owner.Handle(), nullptr,
                  ModuleInstance(), this);
  if (Hwnd == nullptr) OutOfMemory();
}

FormWindow::~FormWindow() {
  if (Hwnd == nullptr) return;
  // Released while its window still stands: take the window down without
  // coming back here, then the owned objects go.
  SetWindowLongPtrW(Hwnd, GWLP_USERDATA, 0);
  DestroyWindow(Hwnd);
  // The children went down with the form's window; without this the control destructors would call
  // DestroyWindow on dead handles.
  ForgetWindows();
}

void FormWindow::SetFont(int height, BYTE charset, const wchar_t* face) {
  LOGFONTW description{};
  description.lfHeight = height;
  description.lfCharSet = charset;
  for (std::size_t i = 0; i < kMaxFaceNameLength && face[i] != L'\0'; ++i)
    description.lfFaceName[i] = face[i];
  FormFont.Reset(CreateFontIndirectW(&description));
  if (FormFont.Get() == nullptr) OutOfMemory();
  SendMessageW(Hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(FormFont.Get()), FALSE);
}

void FormWindow::Keep(std::unique_ptr<Owned> object) {
  if (OwnedCount == OwnedObjects.size()) InternalFault();
  OwnedObjects[OwnedCount++] = std::move(object);
}

void FormWindow::AddControl(Control& control) {
  if (ControlCount == Controls.size()) InternalFault();
  // A bare pointer: showing, focus and command routing walk this array, so the control must live
  // as long as the form uses it.
  Controls[ControlCount++] = &control;
}

void FormWindow::TurnOnSizeLock() {
  RECT outer{};
  GetWindowRect(Hwnd, &outer);
  // Size and flag are set before WM_INITMENU goes out, because its handler greys the Size item
  // only when the lock is on.
  LockedSize = {outer.right - outer.left, outer.bottom - outer.top};
  SizeLocked = true;
  // The system sends it only as the menu opens; the menu is right before that.
  SendMessageW(Hwnd, WM_INITMENU, 0, 0);
}

void FormWindow::ClearIcon() {
  SendMessageW(Hwnd, WM_SETICON, ICON_BIG, 0);
}

void FormWindow::ShowTree() {
  // Controls first, while the form is still hidden, so they appear together with it.
  for (std::size_t i = 0; i < ControlCount; ++i) ShowWindow(Controls[i]->Handle(), SW_SHOW);
  ShowWindow(Hwnd, SW_SHOW);
}

void FormWindow::ForgetWindows() {
  Hwnd = nullptr;
  for (std::size_t i = 0; i < ControlCount; ++i) Controls[i]->ForgetWindow();
}

void FormWindow::FocusCurrentControl() {
  if (FocusedControl == nullptr || !IsChild(Hwnd, FocusedControl)) {
    FocusedControl = nullptr;
    for (std::size_t i = 0; i < ControlCount && FocusedControl == nullptr; ++i) {
      const HWND candidate = Controls[i]->Handle();
      const LONG_PTR style = GetWindowLongPtrW(candidate, GWL_STYLE);
      // A tab stop that is not disabled.
      if ((style & (WS_TABSTOP | WS_DISABLED)) == WS_TABSTOP) FocusedControl = candidate;
    }
  }
  if (FocusedControl != nullptr) SetFocus(FocusedControl);
}

LRESULT CALLBACK FormWindow::FormProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* form = WindowObject<FormWindow>(hwnd, message, lParam);
  if (form == nullptr) return DefWindowProcW(hwnd, message, wParam, lParam);
  if (message == WM_NCCREATE) form->Hwnd = hwnd;
  if (message == WM_NCDESTROY) {
    // The children are gone already; the form goes with its window.
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    // ReleaseForm comes last, since the form may be gone once it returns. That is why the result
    // is held in a local. DefWindowProcW gets hwnd because the form's own handle is null by then.
    form->ForgetWindows();
    const LRESULT result = DefWindowProcW(hwnd, message, wParam, lParam);
    form->OwnerApplication.ReleaseForm();
    return result;
  }
  return form->HandleMessage(message, wParam, lParam);
}

LRESULT FormWindow::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND: {
      const auto sender = reinterpret_cast<HWND>(lParam);
      for (std::size_t i = 0; i < ControlCount; ++i) {
        // Menu commands carry no sender. The null check also keeps such a command from matching a
        // control whose handle has been forgotten.
        if (sender != nullptr && Controls[i]->Handle() == sender) {
          Controls[i]->OnCommand(HIWORD(wParam));
          return 0;
        }
      }
      break;
    }
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX: {
      const int background =
          message == WM_CTLCOLOREDIT || message == WM_CTLCOLORLISTBOX ? COLOR_WINDOW : COLOR_BTNFACE;
      const auto context = reinterpret_cast<HDC>(wParam);
      SetTextColor(context, kTextColor);
      SetBkColor(context, GetSysColor(background));
      return reinterpret_cast<LRESULT>(GetSysColorBrush(background));
    }
    // Returning 0 keeps DefWindowProcW from putting the focus on the form itself. A high word
    // other than 0 means the window is minimised, so no control takes the focus.
    case WM_ACTIVATE:
      if (LOWORD(wParam) == WA_INACTIVE) {
        const HWND focus = GetFocus();
        if (focus != nullptr && IsChild(Hwnd, focus)) FocusedControl = focus;
      } else if (HIWORD(wParam) == 0) {
        FocusCurrentControl();
      }
      return 0;
    case WM_SETFOCUS:
      FocusCurrentControl();
      return 0;
    case WM_SYSCOMMAND:
      // Minimising the form minimises the application as a whole.
      if ((wParam & kSystemCommandMask) == SC_MINIMIZE) {
        SendMessageW(OwnerApplication.Handle(), WM_SYSCOMMAND, SC_MINIMIZE, 0);
        return 0;
      }
      break;
    case WM_CLOSE:
      // PostQuitMessage only marks the loop for ending. The break then lets DefWindowProcW destroy
      // the window, and the form may be released within that call, so nothing of the object is
      // touched after it.
      PostQuitMessage(0);
      break;
    case WM_GETMINMAXINFO:
      if (SizeLocked) {
        // The default handling goes first; equal minimum and maximum then leave a single possible
        // size.
        DefWindowProcW(Hwnd, message, wParam, lParam);
        auto* limits = reinterpret_cast<MINMAXINFO*>(lParam);
        limits->ptMinTrackSize = {LockedSize.cx, LockedSize.cy};
        limits->ptMaxTrackSize = {LockedSize.cx, LockedSize.cy};
        return 0;
      }
      break;
    case WM_NCHITTEST:
      if (SizeLocked) {
        const LRESULT hit = DefWindowProcW(Hwnd, message, wParam, lParam);
        // The frame's edges answer as no part of the window, so they start no resizing drag.
        return IsSizingEdge(hit) ? HTNOWHERE : hit;
      }
      break;
    case WM_INITMENU:
      if (SizeLocked) EnableMenuItem(GetSystemMenu(Hwnd, FALSE), SC_SIZE, MF_BYCOMMAND | MF_GRAYED);
      break;
    default:
      break;
  }
  return DefWindowProcW(Hwnd, message, wParam, lParam);
}

// ---- Application

Application::Application(const wchar_t* title) {
  RegisterWindowClass(kApplicationClassName, &Application::ApplicationProc, COLOR_BTNFACE);
  CreateWindowExW(kApplicationExStyle, kApplicationClassName, title, kApplicationStyle, CW_USEDEFAULT,
                  CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, ModuleInstance(), this);
  if (Hwnd == nullptr) OutOfMemory();
  // The taskbar button's menu offers Minimize and Close, with Restore greyed.
  const HMENU menu = GetSystemMenu(Hwnd, FALSE);
  EnableMenuItem(menu, SC_RESTORE, MF_BYCOMMAND | MF_GRAYED);
  DeleteMenu(menu, SC_SIZE, MF_BYCOMMAND);
  DeleteMenu(menu, SC_MOVE, MF_BYCOMMAND);
  DeleteMenu(menu, SC_MAXIMIZE, MF_BYCOMMAND);
}

Application::~Application() {
  // The form first: its window is owned by this one, and destroying an owner destroys its owned
  // windows as well.
  Form.reset();
  if (Hwnd == nullptr) return;
  SetWindowLongPtrW(Hwnd, GWLP_USERDATA, 0);
  DestroyWindow(Hwnd);
}

FormWindow& Application::MakeForm(const FormSettings& settings) {
  Form = std::make_unique<FormWindow>(*this, settings);
  return *Form;
}

LRESULT CALLBACK Application::ApplicationProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* application = WindowObject<Application>(hwnd, message, lParam);
  if (application == nullptr) return DefWindowProcW(hwnd, message, wParam, lParam);
  if (message == WM_NCCREATE) application->Hwnd = hwnd;
  if (message == WM_NCDESTROY) {
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    application->Hwnd = nullptr;
    return DefWindowProcW(hwnd, message, wParam, lParam);
  }
  return application->HandleMessage(message, wParam, lParam);
}

LRESULT Application::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    // Without a form, Close falls through to DefWindowProcW, which turns it into WM_CLOSE and so
    // still ends the loop.
    case WM_SYSCOMMAND:
      // Close on the taskbar button closes the main form, which ends the program.
      if ((wParam & kSystemCommandMask) == SC_CLOSE && Form != nullptr) {
        PostMessageW(Form->Handle(), WM_CLOSE, 0, 0);
        return 0;
      }
      break;
    case WM_SETFOCUS:
      if (Form != nullptr) {
        SetFocus(Form->Handle());
        return 0;
      }
      break;
    case WM_CLOSE:
      PostQuitMessage(0);
      break;
    default:
      break;
  }
  return DefWindowProcW(Hwnd, message, wParam, lParam);
}

// ---- Start-up and the loop

void LoadCommonControls() {
  InitCommonControls();
}

void RegisterCommonControls() {
  InitCommonControls();
  // Wherever the system offers the newer call, every class we may use.
  using InitExProc = BOOL(WINAPI*)(const INITCOMMONCONTROLSEX*);
  // The name without its extension: the system adds ".dll".
  const HMODULE library = GetModuleHandleW(L"comctl32");
  if (library == nullptr) return;
  const auto initEx = reinterpret_cast<InitExProc>(
      reinterpret_cast<void (*)()>(GetProcAddress(library, "InitCommonControlsEx")));
  if (initEx == nullptr) return;
  const INITCOMMONCONTROLSEX classes{sizeof(INITCOMMONCONTROLSEX), kCommonControlClasses};
  initEx(&classes);
}

void ShowApplication(Application& application) {
  if (FormWindow* form = application.MainForm()) form->ShowTree();
  ShowWindow(application.Handle(), SW_SHOW);
}

bool PumpMessages() {
  bool quit = false;
  MSG message;
  // Empties the queue completely. WaitMessage does not wake for messages that were already seen
  // and left in the queue, so leaving early could stall them. WM_QUIT is noted and the rest is
  // still dispatched.
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      quit = true;
      continue;
    }
    // No keyboard navigation between controls: the tab character is dropped.
    if (message.message == WM_CHAR && message.wParam == VK_TAB) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return quit;
}

void RunApplication(Application& application) {
  ShowApplication(application);
  bool terminated = false;
  while (!terminated) {
    WaitMessage();
    terminated = PumpMessages();
  }
}

}  // namespace glyphwright::ui
