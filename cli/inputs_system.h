// What the input source needs of the system, one implementation per platform
// (inputs_posix.cpp, inputs_win32.cpp); only the inputs' own sources use it.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "byte_file.h"
#include "inputs.h"

namespace glyphwright::cli {

using NativePath = std::basic_string<PathChar>;

// A path to process: shown as Text, opened as Native.
struct PendingPath {
  std::string Text;
  NativePath Native;
  bool IsStandardInput = false;
};

enum class EntryKind { File, Folder, Other };

struct FolderEntry {
  std::string Text;   // the name as rows show it (UTF-8 on Windows)
  NativePath Native;  // the name as the system spells it
  EntryKind Kind = EntryKind::Other;
};

// The operands as the program works through them; on Windows wildcards are
// expanded here, since no shell did it.
std::vector<PendingPath> ExpandOperands(const std::vector<const Argument*>& operands);

NativePath NativeFromText(std::string_view text);

// Follows symlinks: a folder operand may be a link to one.
bool IsFolderPath(const NativePath& path);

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

// A path as given, refused (IsSymlink) when its last component is a symlink,
// and checked to be a regular file: for paths read back from an undo log.
OpenedInput OpenPathNoFollow(const NativePath& path, FileAccess access, PlatformFile& file);

}  // namespace glyphwright::cli
