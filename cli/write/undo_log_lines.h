// The undo log's lines, written by the rewrite and read back by undo.
//
// The log is plain ASCII text, one item a line, each line ending in "\n":
//
//   glyphwright-cli undo log 2        what this is, and the format's version
//   folder PATH                       the working folder of the run
//   file PATH                         a file about to change; the lines below are its bytes
//   id DEVICE INDEX SIZE              which file it is: decimal device (volume serial) and
//                                     inode (file index), and its size in bytes
//   OFFSET OLD NEW                    a byte: decimal offset, old and new value in two hex digits
//   ...
//   end                               the run finished and closed the log
//
// PATH is the path as the rows show it (relative ones below the folder line),
// with "\\" for a backslash and "\xHH" for a space, a control byte, 0x7F and
// every byte above it, so that any name reads back byte for byte. A file
// appears once for every batch of changes the rewrite recorded, each batch
// durable before any of its bytes changed. Logs of version 1 have no id lines.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "change_writer.h"
#include "platform.h"

namespace glyphwright::cli {

inline constexpr std::string_view kHeaderStem = "glyphwright-cli undo log ";
inline constexpr std::string_view kFirstVersion = "1";  // 1.0.0: no id lines
inline constexpr std::string_view kVersion = "2";
inline constexpr std::string_view kFolderTag = "folder ";
inline constexpr std::string_view kFileTag = "file ";
inline constexpr std::string_view kIdTag = "id ";
inline constexpr std::string_view kEnd = "end";
// A file as the log names it: which file, and how long it was.
struct LoggedIdentity {
  FileIdentity File;
  std::uint64_t Size = 0;
};

// The longest change line: a 20-digit offset, two bytes in hex, two spaces, the line feed.
inline constexpr std::size_t kChangeLineBound = 20 + 8;

// "DEVICE INDEX SIZE".
std::string IdentityText(const LoggedIdentity& identity);
std::optional<LoggedIdentity> ParseIdentity(std::string_view text);

// "OFFSET OLD NEW" of a change as the rewrite makes it, with its line feed;
// out has room for kChangeLineBound. Returns the end.
char* AppendChangeLine(char* out, const ByteChange& change);
// The line read back as undo stores it: the new byte expected, the old put back.
std::optional<ByteChange> ParseChange(std::string_view line);

// "0xHH".
std::string ByteText(std::uint8_t byte);

}  // namespace glyphwright::cli
