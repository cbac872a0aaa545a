// glyphwright.exe as its own process, and what the executable carries.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "ui_test_support.h"

namespace glyphwright::ui::testing {
namespace {

// Checks the built executable from outside in two ways: running it as a separate process, and
// reading it as a file of data. The first starts it, polls the desktop until its two titled
// windows are visible, closes it through one of them and checks the exit code. The second measures
// the file and lists its resources without running any of its code. Both find the executable
// through ExecutablePath, and the Win32 enumeration callbacks hand results back through the
// pointer passed as their last argument.
constexpr DWORD kStartTimeoutMs = 20000;
constexpr DWORD kExitTimeoutMs = 20000;
constexpr ULONGLONG kMaxExecutableSize = 20 * 1024;
constexpr WORD kRussianLanguage = 1049;

// glyphwright.exe, found from this test program's own folder.
std::wstring ExecutablePath() {
  std::wstring path(MAX_PATH, L'\0');
  path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
  path.resize(path.find_last_of(L'\\') + 1);
  for (char c : std::string_view(GLYPHWRIGHT_EXE_FROM_TESTS))
    path += c == '/' ? L'\\' : static_cast<wchar_t>(c);
  std::wstring full(MAX_PATH, L'\0');
  // Resolves any .. steps in the joined path. The returned length leaves out the terminator, so
  // the resize also drops the unused padding.
  full.resize(GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr));
  return full;
}

struct ProgramWindows {
  HWND Form = nullptr;
  HWND Application = nullptr;
};

struct WindowSearch {
  DWORD ProcessId;
  ProgramWindows Found;
};

// Returns TRUE even after a match, because FALSE would end the enumeration before the other window
// is seen.
BOOL CALLBACK NoteProgramWindow(HWND window, LPARAM param) {
  auto& search = *reinterpret_cast<WindowSearch*>(param);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  // A window that exists but is not shown yet is passed over, so a later poll has to pick it up.
  if (owner != search.ProcessId || !IsWindowVisible(window)) return TRUE;
  if (WindowText(window) == L"MainForm") search.Found.Form = window;
  if (WindowText(window) == L"Glyphwright") search.Found.Application = window;
  return TRUE;
}

ProgramWindows FindWindows(DWORD processId) {
  WindowSearch search{processId, {}};
  EnumWindows(NoteProgramWindow, reinterpret_cast<LPARAM>(&search));
  return search.Found;
}

BOOL CALLBACK NoteType(HMODULE, LPWSTR type, LONG_PTR list) {
  // A resource type is either a small integer carried in the pointer or a real pointer to a name.
  // Stored as a number, an integer type compares directly with its id.
  reinterpret_cast<std::vector<ULONG_PTR>*>(list)->push_back(reinterpret_cast<ULONG_PTR>(type));
  return TRUE;
}

BOOL CALLBACK NoteLanguage(HMODULE, LPCWSTR, LPCWSTR, WORD language, LONG_PTR list) {
  reinterpret_cast<std::vector<WORD>*>(list)->push_back(language);
  return TRUE;
}

class Program {
 public:
  Program() {
    // CreateProcessW may write into the command line, so it needs a mutable buffer. The quotes
    // keep a folder name with spaces in one piece.
    std::wstring commandLine = L"\"" + ExecutablePath() + L"\" --scan C:\\nothing.bin /x";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    Started = CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                             &startup, &Process) != FALSE;
    if (!Started) return;
    WaitForInputIdle(Process.hProcess, kStartTimeoutMs);
    // An idle process may not have shown both windows yet. At 50 ms a round this gives up after
    // 400 rounds, leaving a null handle for the test's assertions to catch.
    for (DWORD waited = 0;
         waited < kStartTimeoutMs && (Windows.Form == nullptr || Windows.Application == nullptr);
         waited += 50) {
      Sleep(50);
      Windows = FindWindows(Process.dwProcessId);
    }
  }
  ~Program() {
    if (!Started) return;
    // The zero timeout only asks whether the process still runs. A test that stopped at a failed
    // assertion would otherwise leave it on the desktop.
    if (WaitForSingleObject(Process.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(Process.hProcess, 1);
    CloseHandle(Process.hThread);
    CloseHandle(Process.hProcess);
  }
  // The exit code, or STILL_ACTIVE if it did not end in time.
  DWORD WaitForExit() {
    WaitForSingleObject(Process.hProcess, kExitTimeoutMs);
    DWORD code = 0;
    GetExitCodeProcess(Process.hProcess, &code);
    return code;
  }

  bool Started = false;
  PROCESS_INFORMATION Process{};
  ProgramWindows Windows;
};

TEST(Program, ShowsItsWindowsIgnoringArgumentsAndEndsWithZeroHoweverClosed) {
  struct Way {
    const char* Name;
    bool ToApplication;
    UINT Message;
    WPARAM Command;
  };
  for (const Way& way : {Way{"WM_CLOSE on MainForm", false, WM_CLOSE, 0},
                         Way{"SC_CLOSE on the application window", true, WM_SYSCOMMAND, SC_CLOSE}}) {
    SCOPED_TRACE(way.Name);
    Program program;
    ASSERT_TRUE(program.Started) << GetLastError();
    ASSERT_NE(program.Windows.Form, nullptr);
    ASSERT_NE(program.Windows.Application, nullptr);
    EXPECT_EQ(GetWindow(program.Windows.Form, GW_OWNER), program.Windows.Application);
    EXPECT_EQ(Children(program.Windows.Form).size(), 7u);
    // Posting returns at once, so the wait for the exit is bounded by WaitForExit and not by how
    // the other process handles the message.
    PostMessageW(way.ToApplication ? program.Windows.Application : program.Windows.Form, way.Message,
                 way.Command, 0);
    EXPECT_EQ(program.WaitForExit(), 0u);
  }
}

class LoadedImage {
 public:
  // Mapped as a data file, the module gives access to its resources without running its entry
  // point.
  LoadedImage() : Module(LoadLibraryExW(ExecutablePath().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE)) {}
  ~LoadedImage() {
    if (Module != nullptr) FreeLibrary(Module);
  }
  HMODULE Module;
};

TEST(Executable, IsSmallAndCarriesOnlyItsRussianManifest) {
  WIN32_FILE_ATTRIBUTE_DATA attributes{};
  ASSERT_TRUE(GetFileAttributesExW(ExecutablePath().c_str(), GetFileExInfoStandard, &attributes));
  // Widened before the shift, since shifting a 32-bit value by 32 is undefined.
  const ULONGLONG size = (static_cast<ULONGLONG>(attributes.nFileSizeHigh) << 32) | attributes.nFileSizeLow;
  EXPECT_LE(size, kMaxExecutableSize);

  LoadedImage image;
  ASSERT_NE(image.Module, nullptr);
  std::vector<ULONG_PTR> types;
  EnumResourceTypesW(image.Module, NoteType, reinterpret_cast<LONG_PTR>(&types));
  EXPECT_EQ(types, std::vector<ULONG_PTR>{24});  // RT_MANIFEST only: no icon, no version block

  std::vector<WORD> languages;
  EnumResourceLanguagesW(image.Module, MAKEINTRESOURCEW(24), MAKEINTRESOURCEW(1), NoteLanguage,
                         reinterpret_cast<LONG_PTR>(&languages));
  EXPECT_EQ(languages, std::vector<WORD>{kRussianLanguage});

  const HRSRC found =
      FindResourceExW(image.Module, MAKEINTRESOURCEW(24), MAKEINTRESOURCEW(1), kRussianLanguage);
  ASSERT_NE(found, nullptr);
  const auto* data = static_cast<const char*>(LockResource(LoadResource(image.Module, found)));
  // Resource data has no terminator, so its length must come from SizeofResource. The bytes stay
  // readable only while image keeps the module loaded.
  const std::string manifest(data, SizeofResource(image.Module, found));
  for (const char* part : {"manifestVersion=\"1.0\"", "name=\"Microsoft.Windows.Common-Controls\"",
                           "version=\"6.0.0.0\"", "publicKeyToken=\"6595b64144ccf1df\"", "type=\"win32\""}) {
    EXPECT_NE(manifest.find(part), std::string::npos) << part;
  }
}

}  // namespace
}  // namespace glyphwright::ui::testing
