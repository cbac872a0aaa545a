// What the input source needs of the system, one implementation per platform
// (inputs_posix.cpp, inputs_win32.cpp); only the inputs' own sources use it.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "byte_file.h"
#include "inputs.h"
#include "name_glob.h"

#ifndef _WIN32
#include <climits>
#endif

namespace glyphwright::cli {

using NativePath = std::basic_string<PathChar>;

#ifdef _WIN32
// 32,767 UTF-16 units with the terminating one, each at most 3 bytes of UTF-8.
inline constexpr std::size_t kLongestPathBytes = 32766 * 3;
#else
inline constexpr std::size_t kLongestPathBytes = PATH_MAX - 1;
#endif

// A path to process: shown as Text, opened as Native.
struct PendingPath {
  std::string Text;
  NativePath Native;
  bool IsStandardInput = false;
  // A folder walked for the files whose names match this glob, at every depth
  // (a wildcard operand with -r on Windows, as `dir /s *.doc`).
  std::string WalkedNames;
  bool MatchesNothing = false;   // a wildcard that names no file: Text is the operand
  std::optional<bool> IsFolder;  // IsFolderPath's answer, once asked
};

enum class EntryKind { File, Folder, Other };

struct FolderEntry {
  std::string Text;   // the name as rows show it (UTF-8 on Windows)
  NativePath Native;  // the name as the system spells it
  EntryKind Kind = EntryKind::Other;
};

// The operands as the program works through them; on Windows wildcards are
// expanded here, since no shell did it, in every part of the path; with
// `recursive` a wildcard in the last part is a walk (PendingPath::WalkedNames).
std::vector<PendingPath> ExpandOperands(const std::vector<const Argument*>& operands, bool recursive);

NativePath NativeFromText(std::string_view text);

// A path read from a list without a byte-order mark: on Windows, text that is
// not UTF-8 is taken in the OEM code page, as cmd writes it, and `text`
// becomes its UTF-8; on POSIX the bytes as they are.
NativePath NativeFromListEntry(std::string& text);

// Whether a list line's CR before its LF ends the line, with no mark telling
// the list was made on Windows: there, yes; on POSIX a name may end in CR.
bool ListLinesMayEndInCr();

// How names compare in globs: case-folded on Windows, exact (nullptr) on POSIX.
CharFold NameFold();

// Whether an error of OpenFolderEntry says the name is a link, not followed.
bool IsLinkRefusal(SystemError error);

// Follows symlinks: a folder operand may be a link to one.
bool IsFolderPath(const NativePath& path);

// Whether anything (a file, a folder, a link) has this name.
bool PathNamesSomething(const NativePath& path);

// The separator put between a folder's path and a name below it, or nothing
// when the folder's path already ends with one.
std::string_view SeparatorAfter(std::string_view folderText);

// A folder given as a path (symlinks followed), or a name in an open folder
// (a symlink refused).
SystemError OpenFolderPath(const NativePath& path, std::shared_ptr<const FolderHandle>& folder);
SystemError OpenFolderEntry(const FolderHandle& parent, const NativePath& name,
                            std::shared_ptr<const FolderHandle>& folder);

// Every entry but "." and "..", in byte order of Text.
SystemError ListFolder(const FolderHandle& folder, std::vector<FolderEntry>& entries);

// Standard input, for "-" (a duplicate the file owns).
SystemError AdoptStandardInput(PlatformFile& file);

// An input that is not standard input: a name in its walked folder, never
// through a symlink, or a path as given; checked to be a regular file.
OpenedInput OpenNamedInput(const InputFile& input, FileAccess access, PlatformFile& file);

}  // namespace glyphwright::cli
