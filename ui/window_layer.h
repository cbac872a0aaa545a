// A thin layer of our own over Win32, wide forms throughout: the application
// window, the form, the few control kinds the program uses, ownership, and
// the message loop. Captions and titles are terminated, as the system takes
// them. Every window it makes is made hidden; ShowApplication shows the tree,
// RunApplication runs the loop.
#pragma once

#include <windows.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace glyphwright::ui {

inline constexpr UINT kOutOfMemoryExitCode = 203;
// A fault of ours, not of the user's file or of the system.
inline constexpr UINT kInternalFaultExitCode = 3;

// A failed allocation ends the process at once and shows nothing.
[[noreturn]] void OutOfMemory();
// A broken promise of the program itself ends it at once, as abort() would,
// without the runtime's verbose handler.
[[noreturn]] void InternalFault();

// Anything an owner frees when it goes.
class Owned {
 public:
  Owned() = default;
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  virtual ~Owned() = default;
};

class UniqueFont {
 public:
  UniqueFont() = default;
  explicit UniqueFont(HFONT font) : Font(font) {}
  UniqueFont(const UniqueFont&) = delete;
  UniqueFont& operator=(const UniqueFont&) = delete;
  ~UniqueFont() { Reset(nullptr); }
  HFONT Get() const { return Font; }
  void Reset(HFONT font) {
    if (Font != nullptr) DeleteObject(Font);
    Font = font;
  }

 private:
  HFONT Font = nullptr;
};

class FormWindow;

// The height of a push button and of a closed drop-down box.
inline constexpr std::int16_t kControlHeight = 22;

// Where a child window stands in its form's client area, and its size, in
// pixels: 16 bits each, as a form is far smaller, and its places are
// constants the program carries.
struct ControlPlace {
  std::int16_t Left = 0;
  std::int16_t Top = 0;
  std::int16_t Width = 0;
  std::int16_t Height = 0;
};

// A child window of a form. The form owns it and tells it when its window is gone.
class Control : public Owned {
 public:
  ~Control() override;
  HWND Handle() const { return Hwnd; }
  void SetSize(int width, int height);
  // A notification (WM_COMMAND code) that the control sent its form.
  virtual void OnCommand(WORD) {}
  void ForgetWindow() { Hwnd = nullptr; }

 protected:
  // Makes the child window hidden, in its place, with the form's font.
  Control(FormWindow& parent, const wchar_t* className, const wchar_t* text, DWORD style, DWORD exStyle,
          const ControlPlace& place);
  HWND Hwnd = nullptr;
};

// One click callback, bound to a context object.
template <class Sender>
struct ClickEvent {
  void* Context = nullptr;
  void (*Handler)(void* context, Sender& sender) = nullptr;
};

template <class Context, class Sender, void (*Handler)(Context&, Sender&)>
ClickEvent<Sender> BindClick(Context& context) {
  return {&context, [](void* bound, Sender& sender) { Handler(*static_cast<Context*>(bound), sender); }};
}

class PushButton final : public Control {
 public:
  PushButton(FormWindow& parent, const wchar_t* text, const ControlPlace& place = {0, 0, 0, kControlHeight});
  void SetClick(ClickEvent<PushButton> click) { Click = click; }
  void OnCommand(WORD code) override;

 private:
  static LRESULT CALLBACK ButtonProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  WNDPROC SystemProc = nullptr;
  ClickEvent<PushButton> Click;
};

// A label and a check box: controls that show their caption and do nothing
// of their own, so both are plain controls of the form. Each is sized by
// FitToCaption once made; the check box is greyed from the start unless enabled.
Control& MakeStaticLabel(FormWindow& form, const wchar_t* text, const ControlPlace& place);
Control& MakeCheckBox(FormWindow& form, const wchar_t* text, const ControlPlace& place, bool enabled);

// An editable drop-down box of strings that never sorts.
class DropDownBox final : public Control {
 public:
  explicit DropDownBox(FormWindow& parent, const ControlPlace& place = {0, 0, 0, kControlHeight});
  void AddItem(std::string_view asciiText);
  void Select(int index);
  // The selected item counted from 0, or -1 once text was typed.
  int SelectedIndex() const;
  void OnCommand(WORD code) override;
};

// Measures the caption as one line in the control's font and sizes the
// control to it plus the extra; left and top stay.
void FitToCaption(Control& control, int extraWidth, int extraHeight);

class Application;

struct FormSettings {
  const wchar_t* Title = nullptr;
  int Left = 0;
  int Top = 0;
  int ClientWidth = 0;
  int ClientHeight = 0;
  DWORD Style = 0;
  DWORD ExStyle = 0;
};

// A top-level form owned by the application window. It owns its controls and
// whatever else it is given, and is released as soon as its window is destroyed.
class FormWindow final : public Owned {
 public:
  FormWindow(Application& owner, const FormSettings& settings);
  ~FormWindow() override;

  HWND Handle() const { return Hwnd; }

  // Children copy this font when they are made.
  void SetFont(int height, BYTE charset, const wchar_t* face);
  HFONT Font() const { return FormFont.Get(); }

  // Makes a child control or any other object the form then owns; at most
  // kMaxOwned of each, a fixed limit of the program (InternalFault past it).
  template <class T, class... Args>
  T& Make(Args&&... args) {
    auto object = std::make_unique<T>(static_cast<Args&&>(args)...);
    T& made = *object;
    Keep(std::move(object));
    return made;
  }
  void Keep(std::unique_ptr<Owned> object);
  void AddControl(Control& control);

  // Fixes the outer size as it is now: no sizing edges, no tracking, Size
  // greyed in the system menu at once.
  void TurnOnSizeLock();
  void ClearIcon();
  // Shows the children, then the form itself.
  void ShowTree();

 private:
  static constexpr std::size_t kMaxOwned = 16;
  static LRESULT CALLBACK FormProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
  void ForgetWindows();
  void FocusCurrentControl();

  Application& OwnerApplication;
  HWND Hwnd = nullptr;
  UniqueFont FormFont;
  std::array<std::unique_ptr<Owned>, kMaxOwned> OwnedObjects;
  std::size_t OwnedCount = 0;
  std::array<Control*, kMaxOwned> Controls;  // the first ControlCount of them
  std::size_t ControlCount = 0;
  HWND FocusedControl = nullptr;
  bool SizeLocked = false;
  SIZE LockedSize{};
};

// The invisible owner of the main form: title, taskbar button, system menu.
class Application final {
 public:
  explicit Application(const wchar_t* title);
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;
  ~Application();

  HWND Handle() const { return Hwnd; }
  FormWindow& MakeForm(const FormSettings& settings);
  FormWindow* MainForm() const { return Form.get(); }
  // Called when the main form's window has gone.
  void ReleaseForm() { Form.reset(); }

 private:
  static LRESULT CALLBACK ApplicationProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);

  HWND Hwnd = nullptr;
  std::unique_ptr<FormWindow> Form;
};

// At start-up: loads the common controls library and its classic classes.
void LoadCommonControls();
// As the list view is made: every class, with the newer call where the system has it.
void RegisterCommonControls();

// Shows what was made hidden: the main form after its controls, then the application window.
void ShowApplication(Application& application);

// Takes every queued message of the thread; true once WM_QUIT was among them.
bool PumpMessages();

// Shows the windows and runs the loop until WM_QUIT; the caller then releases the application.
void RunApplication(Application& application);

}  // namespace glyphwright::ui
