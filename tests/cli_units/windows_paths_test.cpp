// The shape of Windows paths, as the system's documentation of file names
// describes them; plain text, so tested on every build.
#include "windows_paths.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace glyphwright::cli {
namespace {

struct RootCase {
  std::string_view Path;
  std::size_t Root;  // WindowsRootLength
  bool Absolute;
};

TEST(WindowsPaths, RootsOfEachForm) {
  const RootCase cases[] = {
      {"C:\\fonts\\a.dfm", 3, true},
      {"c:/fonts", 3, true},
      {"C:\\", 3, true},
      {"C:fonts", 0, true},  // the drive's own folder: no root, yet no working folder either
      {"C:", 0, true},
      {"\\fonts", 0, true},  // the current drive's root: where it starts depends on the drive
      {"/fonts", 0, true},
      {"\\\\server\\share\\fonts", 15, true},
      {"//server/share/", 15, true},
      {"\\\\server\\share", 14, true},  // the share itself
      {"\\\\?\\C:\\fonts", 7, true},
      {"\\\\?\\C:fonts", 0, true},
      {"\\\\?\\UNC\\server\\share\\fonts", 21, true},
      {"\\\\?\\UNC\\server\\share", 0, true},
      {"\\\\.\\C:\\fonts", 7, true},
      {"fonts\\a.dfm", 0, false},
      {"", 0, false},
  };
  for (const RootCase& c : cases) {
    EXPECT_EQ(WindowsRootLength(c.Path), c.Root) << c.Path;
    EXPECT_EQ(IsWindowsAbsolute(c.Path), c.Absolute) << c.Path;
    // The same in UTF-16.
    const std::wstring wide(c.Path.begin(), c.Path.end());
    EXPECT_EQ(WindowsRootLength(std::wstring_view(wide)), c.Root) << c.Path;
  }
}

TEST(WindowsPaths, NamesFollowSeparatorsAndADrivesColon) {
  for (const std::string_view path : {"a\\", "a/", "C:", "C:\\"})
    EXPECT_TRUE(EndsWithWindowsSeparator(path)) << path;
  for (const std::string_view path : {"", "a", "C:a", "a\\b"})
    EXPECT_FALSE(EndsWithWindowsSeparator(path)) << path;
}

TEST(WindowsPaths, TheLongFormOfAFullPath) {
  const std::pair<std::wstring, std::wstring> cases[] = {
      {L"C:\\fonts\\a.dfm", L"\\\\?\\C:\\fonts\\a.dfm"},
      {L"\\\\server\\share\\a.dfm", L"\\\\?\\UNC\\server\\share\\a.dfm"},
      {L"\\\\?\\C:\\a.dfm", L"\\\\?\\C:\\a.dfm"},
      {L"\\\\.\\COM1", L"\\\\.\\COM1"},
  };
  for (const auto& [full, form] : cases) EXPECT_TRUE(WindowsLongForm(std::wstring_view(full)) == form);
  EXPECT_TRUE(IsWindowsVerbatim(std::wstring_view(L"\\\\?\\C:\\")));
  EXPECT_TRUE(IsWindowsVerbatim(std::string_view("\\\\.\\NUL")));
  EXPECT_FALSE(IsWindowsVerbatim(std::string_view("\\\\server\\share")));
}

}  // namespace
}  // namespace glyphwright::cli
