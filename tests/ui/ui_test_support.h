// Shared by the window tests: the real main form in this process, a driver
// that answers the dialogs a command opens, and small file helpers.
#pragma once

#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "main_form.h"

namespace glyphwright::ui::testing {

using Bytes = std::vector<std::uint8_t>;

// A file of its own in a fresh temporary folder, removed afterwards.
class TempFile {
 public:
  // folderTail ends the folder's name, e.g. with characters of any script.
  explicit TempFile(const Bytes& content, std::wstring_view folderTail = {});
  ~TempFile();
  const std::filesystem::path& Path() const { return FilePath; }
  Bytes Read() const;
  void Write(const Bytes& content) const;

 private:
  std::filesystem::path Folder;
  std::filesystem::path FilePath;
};

// What to do with the next file-open dialog.
struct DialogAnswer {
  enum Kind { Choose, Cancel, ChooseRefused } What = Cancel;
  std::wstring Path;  // typed into the file-name field for Choose and ChooseRefused
};

// What the driver saw while a command ran.
struct DialogReport {
  std::vector<std::wstring> FileNameFields;  // each open dialog's file-name field as it opened
  std::vector<std::wstring> FilePaths;       // and the full path it stood for (folder and name)
  std::vector<std::wstring> MessageTexts;    // each message box's text, dismissed with OK
  std::size_t UnusedAnswers = 0;
  bool ReadOnlyBoxVisible = false;
};

// Answers the dialogs of one thread from a thread of its own until stopped.
class DialogDriver {
 public:
  DialogDriver(DWORD guiThread, std::vector<DialogAnswer> answers);
  ~DialogDriver();
  DialogReport Stop();

 private:
  void Run();
  DWORD GuiThread;
  std::vector<DialogAnswer> Answers;
  DialogReport Report;
  volatile bool Stopping = false;
  std::thread Worker;
};

struct RowTexts {
  std::wstring Offset, Font, Charset;
  bool operator==(const RowTexts&) const = default;
};

// The main form built by CreateMainForm, shown, in this process.
class MainFormTest {
 public:
  MainFormTest();
  ~MainFormTest();

  MainFormRecord& Record() { return *RecordVariable; }
  HWND Form() { return RecordVariable->Window->Handle(); }
  Application& App() { return *TheApplication; }

  // Clicks the button and answers the dialogs it opens.
  DialogReport Click(PushButton& button, std::vector<DialogAnswer> answers = {});
  DialogReport Open(const std::filesystem::path& path);
  DialogReport Execute();
  std::vector<RowTexts> Rows();

 protected:
  std::unique_ptr<Application> TheApplication;
  MainFormRecord* RecordVariable = nullptr;
};

std::wstring WindowText(HWND window);
std::wstring ClassName(HWND window);
// Children in creation order.
std::vector<HWND> Children(HWND parent);
// The wide text the list shows for bytes in the ANSI code page.
std::wstring AnsiText(const std::string& bytes);

}  // namespace glyphwright::ui::testing
