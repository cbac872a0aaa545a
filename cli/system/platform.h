// What the companion needs of the system beyond the engine: its standard
// streams, terminal tests, file identity, and words for paths and error codes.
// The helpers the engine needs too (the last error, the bytes one call moves,
// retry on EINTR) come with byte_file.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "byte_file.h"

namespace glyphwright::cli {

enum class StandardStream { Output, Error };

// Writes every byte, unchanged (no line-end translation on Windows); 0 or why
// not. written: the bytes that went out, all of them or those before the failure.
SystemError WriteAll(StandardStream stream, std::string_view bytes, std::size_t& written);
SystemError WriteAll(StandardStream stream, std::string_view bytes);

bool IsTerminal(StandardStream stream);

// Whether someone reads the stream as it comes: a pipe, a socket or a terminal
// (not a file, nor the null device).
bool IsReadAsWritten(StandardStream stream);

// Bytes written to the stream that a reader has not taken: those still in a
// pipe's buffer where the system tells it; 0 elsewhere.
std::size_t UnreadInPipe(StandardStream stream);

// The most descriptors the process may hold, and the most address space it
// may take; 0 where the system sets no such limit.
std::uint64_t DescriptorLimit();
std::uint64_t AddressSpaceLimit();

// Asks for a pipe buffer of this many bytes when the stream is a pipe, so that
// a reader takes the rows in few large reads; nothing happens where it cannot.
void WidenPipe(StandardStream stream, std::size_t bytes);

// A write to a closed pipe then fails with an error instead of ending the process.
void IgnoreBrokenPipe();

// Whether the error says that nobody reads the output any more.
bool IsBrokenPipe(SystemError error);

// Whether two open handles are the same file (device and inode, volume and index).
bool SameFile(const PlatformFile& a, const PlatformFile& b);

// Where a file is, so that two sights of it are known as one file.
struct FileIdentity {
  std::uint64_t Device = 0;  // device, or volume serial
  std::uint64_t Index = 0;   // inode, or file index
  bool operator==(const FileIdentity&) const = default;
};

struct FileIdentityHash {
  std::size_t operator()(const FileIdentity& id) const {
    return static_cast<std::size_t>(id.Index * 0x9E3779B97F4A7C15ull ^ id.Device);
  }
};

// Which file an open handle is, and how long it is now.
SystemError IdentityOf(const PlatformFile& file, FileIdentity& identity, std::uint64_t& size);

// The path as UTF-8 on Windows; on POSIX the bytes as given.
std::string PathText(const PathChar* path);

#ifdef _WIN32
// Unpaired surrogates become U+FFFD.
std::string Utf8FromWide(std::wstring_view text);
#endif

// The system's own words for an error code, as UTF-8 and on one line.
std::string SystemReason(SystemError error);

}  // namespace glyphwright::cli
