// What the companion asks of the file system beyond reading and writing
// bytes: new files, flushes, cuts, and the shape of paths.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "byte_file.h"
#include "platform.h"

namespace glyphwright::cli {

// Creates the file, which must not exist yet, for writing.
SystemError CreateNewFile(const PathChar* path, PlatformFile& file);

// Makes the file's data durable (fdatasync, FlushFileBuffers).
SystemError FlushData(PlatformFile& file);

// Cuts the file back to length bytes, the position to its new end.
SystemError CutFile(PlatformFile& file, std::uint64_t length);

// The working folder as text (UTF-8 on Windows).
SystemError CurrentFolderText(std::string& folder);

// A path that does not depend on the working folder.
bool IsAbsolutePathText(std::string_view path);

// The length of the part of an absolute path that names where every path
// starts ("/", "C:\", "\\server\share\", "\\?\C:\"); 0 when there is none.
std::size_t RootLength(std::string_view path);

// The form in which the system opens any path, however long: on Windows a
// path whose full form reaches MAX_PATH becomes "\\?\" and that full form
// ("\\?\UNC\" for a share); any other path, and every path on POSIX, as it is.
std::basic_string<PathChar> SystemPathForm(const std::basic_string<PathChar>& path);

// The error of a write that stored fewer bytes than asked and told no reason.
SystemError ShortWriteError();

// Whether c separates folders in a path.
bool IsSeparator(char c);

}  // namespace glyphwright::cli
