/*
 * Runs the main form on the test's own thread while a second thread answers the dialogs that a
 * command opens. Click ties the two together: it starts a DialogDriver, presses the button, pumps
 * the messages left over and stops the driver, whose report goes back to the test. The driver
 * learns of dialogs by polling the form thread's visible windows. Its worker fills the report and
 * counts the answers it uses, so both are read only after the thread has been joined.
 */
#include "ui_test_support.h"

#include <commctrl.h>
#include <commdlg.h>
#include <dlgs.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>

#include "captions.h"

namespace glyphwright::ui::testing {
namespace {

using namespace std::chrono_literals;
constexpr auto kPollStep = 20ms;
constexpr auto kDialogWait = 10s;
constexpr wchar_t kDialogClass[] = L"#32770";

// Numbers the folders within one process; the process id in the name keeps test programs running
// side by side apart.
std::atomic<unsigned> TempCounter{0};

// A message box has neither control, so this check alone decides whether a dialog takes an answer
// or is simply dismissed with OK.
bool IsFileDialog(HWND dialog) {
  return GetDlgItem(dialog, cmb13) != nullptr || GetDlgItem(dialog, edt1) != nullptr;
}

HWND FileNameField(HWND dialog) {
  HWND field = GetDlgItem(dialog, cmb13);
  return field != nullptr ? field : GetDlgItem(dialog, edt1);
}

BOOL CALLBACK CollectDialog(HWND window, LPARAM list) {
  if (IsWindowVisible(window) && ClassName(window) == kDialogClass) {
    reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
  }
  return TRUE;
}

// EnumThreadWindows passes top-level windows only, so a dialog nested inside another is not
// counted as one more.
std::vector<HWND> VisibleDialogs(DWORD thread) {
  std::vector<HWND> found;
  EnumThreadWindows(thread, CollectDialog, reinterpret_cast<LPARAM>(&found));
  return found;
}

std::wstring MessageBoxText(HWND box) {
  std::wstring text;
  for (HWND child : Children(box)) {
    if (ClassName(child) == L"Static") text += WindowText(child);
  }
  return text;
}

// Posted so that the driver does not wait for the handler: OK on a refused path opens a message
// box that this same thread has to dismiss.
void PressButton(HWND dialog, int id) {
  PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

}  // namespace

std::wstring WindowText(HWND window) {
  wchar_t text[1024] = {};
  GetWindowTextW(window, text, static_cast<int>(std::size(text)));
  return text;
}

std::wstring ClassName(HWND window) {
  wchar_t name[256] = {};
  GetClassNameW(window, name, static_cast<int>(std::size(name)));
  return name;
}

std::vector<HWND> Children(HWND parent) {
  std::vector<HWND> children;
  for (HWND child = GetWindow(parent, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
    children.push_back(child);
  }
  return children;
}

std::wstring AnsiText(const std::string& bytes) {
  // MultiByteToWideChar treats a length of 0 as an error, so empty input is answered here.
  if (bytes.empty()) return {};
  std::wstring text(bytes.size() * 2, L'\0');
  const int length = MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), text.data(),
                                         static_cast<int>(text.size()));
  text.resize(static_cast<std::size_t>(length));
  return text;
}

// ---- TempFile

TempFile::TempFile(const Bytes& content, std::wstring_view folderTail) {
  // With process id 1234 and no tail, the first folder is named glyphwright-ui-1234-0 and the
  // second glyphwright-ui-1234-1.
  Folder = std::filesystem::temp_directory_path() /
           (L"glyphwright-ui-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
            std::to_wstring(TempCounter++) + std::wstring(folderTail));
  std::filesystem::create_directories(Folder);
  FilePath = Folder / "fonts.bin";
  Write(content);
}

TempFile::~TempFile() {
  std::error_code ignored;
  // Windows refuses to delete a read-only file, so write permission is restored first in case a
  // test took it away. The error_code overloads report failures without throwing out of the
  // destructor.
  std::filesystem::permissions(FilePath, std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(Folder, ignored);
}

Bytes TempFile::Read() const {
  std::ifstream in(FilePath, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void TempFile::Write(const Bytes& content) const {
  std::ofstream out(FilePath, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
}

// ---- DialogDriver

DialogDriver::DialogDriver(DWORD guiThread, std::vector<DialogAnswer> answers)
    : GuiThread(guiThread), Answers(std::move(answers)), Worker([this] { Run(); }) {}

// A thread still joinable here means Stop was not called, for instance because an exception left
// the scope; destroying it unjoined would end the process.
DialogDriver::~DialogDriver() {
  if (Worker.joinable()) Stop();
}

// The join must come before the count: Run removes the used answers as its last step. Call this
// once, since joining a second time throws.
DialogReport DialogDriver::Stop() {
  Stopping = true;
  Worker.join();
  Report.UnusedAnswers = Answers.size();
  return Report;
}

// A dialog can stay visible for a while after its button is pressed, so done remembers the handled
// windows and keeps them from taking a second answer. next counts the answers used so far.
void DialogDriver::Run() {
  std::vector<HWND> done;
  std::size_t next = 0;
  while (!Stopping) {
    std::this_thread::sleep_for(kPollStep);
    for (HWND dialog : VisibleDialogs(GuiThread)) {
      if (std::find(done.begin(), done.end(), dialog) != done.end()) continue;
      if (!IsFileDialog(dialog)) {
        // Let the box finish its layout before reading it.
        std::this_thread::sleep_for(kPollStep);
        Report.MessageTexts.push_back(MessageBoxText(dialog));
        done.push_back(dialog);
        PressButton(dialog, IDOK);
        continue;
      }
      std::this_thread::sleep_for(kPollStep * 5);
      Report.FileNameFields.push_back(WindowText(FileNameField(dialog)));
      wchar_t path[MAX_PATH] = {};
      SendMessageW(dialog, CDM_GETFILEPATH, MAX_PATH, reinterpret_cast<LPARAM>(path));
      Report.FilePaths.push_back(path);
      const HWND readOnlyBox = GetDlgItem(dialog, chx1);
      if (readOnlyBox != nullptr && IsWindowVisible(readOnlyBox)) Report.ReadOnlyBoxVisible = true;
      // Once the answers run out, the default DialogAnswer applies and the dialog is cancelled, so
      // an unexpected dialog does not block the test.
      const DialogAnswer answer = next < Answers.size() ? Answers[next++] : DialogAnswer{};
      if (answer.What == DialogAnswer::Cancel) {
        PressButton(dialog, IDCANCEL);
        done.push_back(dialog);
        continue;
      }
      SetWindowTextW(FileNameField(dialog), answer.Path.c_str());
      PressButton(dialog, IDOK);
      // A ChooseRefused dialog stays out of done and is met again in a later round. With answers
      // ChooseRefused then Cancel, the one dialog uses both and adds two entries to
      // FileNameFields.
      if (answer.What == DialogAnswer::Choose) {
        done.push_back(dialog);
        continue;
      }
      // Refused: wait for the dialog's complaint, which the next round dismisses.
      const auto deadline = std::chrono::steady_clock::now() + kDialogWait;
      // Two visible dialogs means the file dialog plus its complaint. The time limit keeps the
      // driver from hanging if none appears.
      while (std::chrono::steady_clock::now() < deadline && VisibleDialogs(GuiThread).size() < 2) {
        std::this_thread::sleep_for(kPollStep);
      }
    }
  }
  // What remains is the unused part: of three answers with next at 2, one is left for Stop to
  // count.
  Answers.erase(Answers.begin(), Answers.begin() + static_cast<std::ptrdiff_t>(next));
}

// ---- MainFormTest

MainFormTest::MainFormTest() {
  LoadCommonControls();
  TheApplication = std::make_unique<Application>(kApplicationTitle);
  CreateMainForm(RecordVariable, *TheApplication);
  ShowApplication(*TheApplication);
  PumpMessages();
}

MainFormTest::~MainFormTest() {
  TheApplication.reset();
  PumpMessages();
}

DialogReport MainFormTest::Click(PushButton& button, std::vector<DialogAnswer> answers) {
  // The driver must be running before the click: SendMessageW returns only when the command is
  // over, and an open dialog would hold it up with nobody to answer.
  DialogDriver driver(GetCurrentThreadId(), std::move(answers));
  SendMessageW(button.Handle(), BM_CLICK, 0, 0);
  PumpMessages();
  return driver.Stop();
}

DialogReport MainFormTest::Open(const std::filesystem::path& path) {
  return Click(*Record().OpenButton, {{DialogAnswer::Choose, path.wstring()}});
}

// Passes no answers: message boxes are still dismissed with OK, and a file dialog would be
// cancelled.
DialogReport MainFormTest::Execute() {
  return Click(*Record().ExecuteButton);
}

std::vector<RowTexts> MainFormTest::Rows() {
  const HWND list = Record().RecordListView->Handle();
  std::vector<RowTexts> rows;
  const auto count = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
  for (int row = 0; row < count; ++row) {
    std::wstring cells[3];
    for (int column = 0; column < 3; ++column) {
      wchar_t text[512] = {};
      LVITEMW item{};
      item.iSubItem = column;
      item.pszText = text;
      item.cchTextMax = static_cast<int>(std::size(text));
      // The row travels in wParam, which is why item.iItem is left unset. A cell longer than 511
      // characters is cut.
      SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
      cells[column] = text;
    }
    rows.push_back({cells[0], cells[1], cells[2]});
  }
  return rows;
}

}  // namespace glyphwright::ui::testing
