// Inputs over Win32 handles. A walked folder is held open without delete
// sharing while its entries are worked through, so that neither it nor a
// folder above it can be renamed or replaced by a link meanwhile; its files
// are opened by name without following a reparse point. Names are ordered by
// their UTF-8 bytes (code point order), as the POSIX build orders them, so
// that one tree lists alike on both.
#include <windows.h>

#include <algorithm>

#include "file_system.h"
#include "inputs.h"
#include "inputs_system.h"
#include "name_glob.h"
#include "platform.h"
#include "windows_paths.h"

namespace glyphwright::cli {

class FolderHandle {
 public:
  FolderHandle(HANDLE handle, std::wstring path) : Handle(handle), Path(std::move(path)) {}
  ~FolderHandle() { CloseHandle(Handle); }
  FolderHandle(const FolderHandle&) = delete;
  FolderHandle& operator=(const FolderHandle&) = delete;

  const HANDLE Handle;
  const std::wstring Path;  // with a separator at its end, ready for a name
};

namespace {

#ifndef ERROR_STOPPED_ON_SYMLINK
constexpr DWORD ERROR_STOPPED_ON_SYMLINK = 681;
#endif

// Others may read and write in a walked folder, not move or delete it.
constexpr DWORD kFolderSharing = FILE_SHARE_READ | FILE_SHARE_WRITE;

class FindHandle {
 public:
  explicit FindHandle(HANDLE handle) : Handle(handle) {}
  ~FindHandle() {
    if (Handle != INVALID_HANDLE_VALUE) FindClose(Handle);
  }
  FindHandle(const FindHandle&) = delete;
  FindHandle& operator=(const FindHandle&) = delete;

  const HANDLE Handle;
};

char32_t FoldNameChar(char32_t c) {
  constexpr char32_t kBmpEnd = 0x10000, kSurrogateFirst = 0xD800, kSurrogateEnd = 0xE000;
  if (c >= kBmpEnd || (c >= kSurrogateFirst && c < kSurrogateEnd)) return c;
  wchar_t unit = static_cast<wchar_t>(c);
  CharUpperBuffW(&unit, 1);
  return unit;
}

bool IsDots(std::wstring_view name) {
  return name == L"." || name == L"..";
}

bool ByText(const FolderEntry& a, const FolderEntry& b) {
  if (a.Text != b.Text) return a.Text < b.Text;
  return a.Native < b.Native;  // names that are not valid UTF-16 may show alike
}

EntryKind KindOf(DWORD attributes) {
  if ((attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) != 0) return EntryKind::Other;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return EntryKind::Folder;
  return EntryKind::File;
}

// Every entry of the folder `prefix` names ("" for the current one), as given to FindFirstFileExW.
SystemError ListNames(const std::wstring& prefix, std::vector<FolderEntry>& entries) {
  WIN32_FIND_DATAW data{};
  const FindHandle find(FindFirstFileExW(SystemPathForm(prefix + L"*").c_str(), FindExInfoBasic, &data,
                                         FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH));
  if (find.Handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND ? 0 : error;
  }
  do {
    const std::wstring_view name = data.cFileName;
    if (IsDots(name)) continue;
    entries.push_back({Utf8FromWide(name), std::wstring(name), KindOf(data.dwFileAttributes)});
  } while (FindNextFileW(find.Handle, &data));
  const DWORD error = GetLastError();
  return error == ERROR_NO_MORE_FILES ? 0 : error;
}

// `*` and `?` only, as the Windows shells know them: brackets and
// backslashes match themselves.
std::string WildcardAsGlob(std::wstring_view wildcard) {
  std::string glob;
  for (const char c : Utf8FromWide(wildcard)) {
    if (c == '[' || c == '\\') glob += '\\';
    glob += c;
  }
  return glob;
}

bool HasWildcard(std::wstring_view part) {
  return part.find_first_of(L"*?") != std::wstring_view::npos;
}

// A path, as the operand spells it so far.
struct PartialPath {
  std::string Text;
  std::wstring Native;
};

// An operand with `*` or `?` in any part: every path it names, sorted part by
// part (a part before the last names folders only); with `recursive` the
// last part is left to the walk. None when it has no wildcard (`wildcard` false:
// the operand as it is) or when it names nothing.
std::vector<PendingPath> Expand(const Argument& operand, bool recursive, bool& wildcard) {
  const std::wstring_view raw = operand.Raw;
  // Where the names begin: past a root ("C:\", a share, "\\?\C:\"), or past
  // a drive and the separators after it; no wildcard is looked for before.
  std::size_t root = WindowsRootLength(raw);
  if (root == 0) root = WindowsDriveLength(raw);
  while (root < raw.size() && IsWindowsSeparator(raw[root])) ++root;
  std::vector<PartialPath> partials = {
      {Utf8FromWide(raw.substr(0, root)), std::wstring(raw.substr(0, root))}};
  wildcard = false;
  std::size_t at = root;
  while (at < raw.size()) {
    std::size_t end = at;
    while (end < raw.size() && !IsWindowsSeparator(raw[end])) ++end;
    std::size_t next = end;
    while (next < raw.size() && IsWindowsSeparator(raw[next])) ++next;
    const std::wstring_view part = raw.substr(at, end - at);
    const std::wstring_view separators = raw.substr(end, next - end);
    const bool last = next == raw.size();
    at = next;
    if (!HasWildcard(part)) {
      for (PartialPath& partial : partials) {
        partial.Text += Utf8FromWide(raw.substr(end - part.size(), part.size() + separators.size()));
        partial.Native.append(part).append(separators);
      }
      continue;
    }
    wildcard = true;
    const std::string glob = WildcardAsGlob(part);
    if (last && recursive) {
      std::vector<PendingPath> walks;
      for (PartialPath& partial : partials) {
        PendingPath& walk = walks.emplace_back();
        walk.Text = std::move(partial.Text);
        walk.Native = partial.Native.empty() ? std::wstring(L".") : std::move(partial.Native);
        walk.WalkedNames = glob;
      }
      return walks;
    }
    std::vector<PartialPath> matched;
    for (const PartialPath& partial : partials) {
      std::vector<FolderEntry> entries;
      if (ListNames(partial.Native, entries) != 0) continue;
      std::sort(entries.begin(), entries.end(), ByText);
      const std::string shownSeparators = Utf8FromWide(separators);
      for (const FolderEntry& entry : entries) {
        if ((!last && entry.Kind != EntryKind::Folder) || !MatchesGlob(glob, entry.Text, FoldNameChar))
          continue;
        matched.push_back({partial.Text + entry.Text + shownSeparators,
                           partial.Native + entry.Native + std::wstring(separators)});
      }
    }
    partials = std::move(matched);
  }
  std::vector<PendingPath> paths;
  if (!wildcard) return paths;  // the operand as it is
  for (PartialPath& partial : partials) {
    PendingPath& path = paths.emplace_back();
    path.Text = std::move(partial.Text);
    path.Native = std::move(partial.Native);
  }
  return paths;
}

OpenedInput OpenChecked(const std::wstring& path, FileAccess access, bool noFollow, PlatformFile& file) {
  file.Close();
  OpenedInput opened;
  // Before the open: a folder does not open as a file, a link is not to be followed.
  const std::wstring systemPath = SystemPathForm(path);
  const DWORD attributes = GetFileAttributesW(systemPath.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if (noFollow && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      opened.IsSymlink = true;
      return opened;
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      opened.NotRegular = true;
      opened.IsFolder = true;
      return opened;
    }
  }
  const DWORD desired = access == FileAccess::ReadWrite ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ;
  const DWORD flags = FILE_ATTRIBUTE_NORMAL | (noFollow ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
  // A reader lets others write, as a POSIX reader must, so that the rewrite's
  // own open for writing can follow it; that open shares reading only, so
  // from then on nobody else writes or resizes the file.
  const DWORD sharing =
      access == FileAccess::ReadWrite ? FILE_SHARE_READ : FILE_SHARE_READ | FILE_SHARE_WRITE;
  HANDLE handle = CreateFileW(systemPath.c_str(), desired, sharing, nullptr, OPEN_EXISTING, flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    opened.Error = GetLastError();
    return opened;
  }
  file.Adopt(reinterpret_cast<std::intptr_t>(handle));
  // And on the open handle, which is what counts.
  BY_HANDLE_FILE_INFORMATION information{};
  if (GetFileType(handle) != FILE_TYPE_DISK) {
    opened.NotRegular = true;
  } else if (!GetFileInformationByHandle(handle, &information)) {
    opened.Error = GetLastError();
  } else if (noFollow && (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    opened.IsSymlink = true;
  } else if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    opened.NotRegular = true;
    opened.IsFolder = true;
  } else {
    opened.Size = (std::uint64_t{information.nFileSizeHigh} << 32) | information.nFileSizeLow;
    opened.HasSize = true;
  }
  if (opened.Error != 0 || opened.NotRegular || opened.IsSymlink) file.Close();
  return opened;
}

SystemError OpenFolder(const std::wstring& path, bool noFollow, std::shared_ptr<const FolderHandle>& folder) {
  const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (noFollow ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
  HANDLE handle = CreateFileW(SystemPathForm(path).c_str(), GENERIC_READ, kFolderSharing, nullptr,
                              OPEN_EXISTING, flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return GetLastError();
  auto held = std::make_shared<const FolderHandle>(
      handle, path + (EndsWithWindowsSeparator<wchar_t>(path) ? L"" : L"\\"));
  BY_HANDLE_FILE_INFORMATION information{};
  if (!GetFileInformationByHandle(handle, &information)) return GetLastError();
  if (noFollow && (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
    return ERROR_STOPPED_ON_SYMLINK;
  if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return ERROR_DIRECTORY;
  folder = std::move(held);
  return 0;
}

}  // namespace

std::vector<PendingPath> ExpandOperands(const std::vector<const Argument*>& operands, bool recursive) {
  std::vector<PendingPath> paths;
  paths.reserve(operands.size());
  for (const Argument* operand : operands) {
    bool wildcard = false;
    std::vector<PendingPath> expanded = Expand(*operand, recursive, wildcard);
    if (expanded.empty()) {
      PendingPath& path = paths.emplace_back();
      path.Text = operand->Text;
      path.Native = operand->Raw;
      path.IsStandardInput = operand->Text == "-";
      path.MatchesNothing = wildcard;
      continue;
    }
    for (PendingPath& path : expanded) paths.push_back(std::move(path));
  }
  return paths;
}

NativePath NativeFromText(std::string_view text) {
  if (text.empty()) return {};
  const int length = static_cast<int>(text.size());
  const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
  if (size <= 0) return {};
  std::wstring out(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), length, out.data(), size);
  return out;
}

NativePath NativeFromListEntry(std::string& text) {
  if (text.empty()) return {};
  const int length = static_cast<int>(text.size());
  if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, nullptr, 0) > 0)
    return NativeFromText(text);
  const int size = MultiByteToWideChar(CP_OEMCP, 0, text.data(), length, nullptr, 0);
  if (size <= 0) return NativeFromText(text);
  std::wstring out(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_OEMCP, 0, text.data(), length, out.data(), size);
  text = Utf8FromWide(out);
  return out;
}

bool ListLinesMayEndInCr() {
  return true;
}

CharFold NameFold() {
  return FoldNameChar;
}

bool IsLinkRefusal(SystemError error) {
  return error == ERROR_STOPPED_ON_SYMLINK;
}

bool IsFolderPath(const NativePath& path) {
  const DWORD attributes = GetFileAttributesW(SystemPathForm(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool PathNamesSomething(const NativePath& path) {
  return GetFileAttributesW(SystemPathForm(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string_view SeparatorAfter(std::string_view folderText) {
  return EndsWithWindowsSeparator(folderText) ? "" : "\\";
}

SystemError OpenFolderPath(const NativePath& path, std::shared_ptr<const FolderHandle>& folder) {
  return OpenFolder(path, false, folder);
}

SystemError OpenFolderEntry(const FolderHandle& parent, const NativePath& name,
                            std::shared_ptr<const FolderHandle>& folder) {
  return OpenFolder(parent.Path + name, true, folder);
}

SystemError ListFolder(const FolderHandle& folder, std::vector<FolderEntry>& entries) {
  entries.clear();
  if (const SystemError error = ListNames(folder.Path, entries)) return error;
  std::sort(entries.begin(), entries.end(), ByText);
  return 0;
}

SystemError AdoptStandardInput(PlatformFile& file) {
  HANDLE duplicate = nullptr;
  const HANDLE process = GetCurrentProcess();
  if (!DuplicateHandle(process, GetStdHandle(STD_INPUT_HANDLE), process, &duplicate, 0, FALSE,
                       DUPLICATE_SAME_ACCESS))
    return GetLastError();
  file.Adopt(reinterpret_cast<std::intptr_t>(duplicate));
  return 0;
}

OpenedInput OpenNamedInput(const InputFile& input, FileAccess access, PlatformFile& file) {
  if (input.Folder != nullptr) return OpenChecked(input.Folder->Path + input.Name, access, true, file);
  return OpenChecked(input.Name, access, false, file);
}

}  // namespace glyphwright::cli
