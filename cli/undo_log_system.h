// What the undo log needs of the system, one implementation per platform
// (undo_log_posix.cpp, undo_log_win32.cpp).
#pragma once

#include <string>
#include <string_view>

#include "byte_file.h"

namespace glyphwright::cli {

// Creates the file, which must not exist yet, for writing.
SystemError CreateNewFile(const PathChar* path, PlatformFile& file);

// The working folder as text (UTF-8 on Windows).
SystemError CurrentFolderText(std::string& folder);

// A path that does not depend on the working folder.
bool IsAbsolutePathText(std::string_view path);

// The folder's path, the platform's separator (unless it ends with one) and the path.
std::string JoinPathText(std::string_view folder, std::string_view path);

}  // namespace glyphwright::cli
