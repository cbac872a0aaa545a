// The companion's system layer on Windows: bytes go out raw (no line-end
// translation) and text comes back as UTF-8.
#include <windows.h>

#include <array>
#include <string>

#include "platform.h"

namespace glyphwright::cli {
namespace {

// Long enough for any system message.
constexpr DWORD kReasonCapacity = 512;

HANDLE HandleOf(StandardStream stream) {
  return GetStdHandle(stream == StandardStream::Output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
}

}  // namespace

std::string Utf8FromWide(std::wstring_view text) {
  // WideCharToMultiByte treats a length of 0 as an error, so empty text is answered here.
  if (text.empty()) return {};
  const int length = static_cast<int>(text.size());
  // The first call only measures, in bytes: one UTF-16 unit such as U+00E9 needs two. With the
  // length given, no terminator is looked for or counted, so the view need not end in one.
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return {};
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), length, out.data(), size, nullptr, nullptr);
  return out;
}

SystemError WriteAll(StandardStream stream, std::string_view bytes, std::size_t& written) {
  written = 0;
  HANDLE handle = HandleOf(stream);
  while (written < bytes.size()) {
    DWORD put = 0;
    if (!WriteFile(handle, bytes.data() + written,
                   static_cast<DWORD>(BytesForOneCall(bytes.size() - written)), &put, nullptr))
      return GetLastError();
    // Success with nothing taken would repeat the same call for ever, so it counts as a failed
    // write.
    if (put == 0) return ERROR_WRITE_FAULT;
    written += put;
  }
  return 0;
}

bool IsTerminal(StandardStream stream) {
  // A console answers GetConsoleMode; a pipe, a file or NUL does not.
  DWORD mode = 0;
  return GetConsoleMode(HandleOf(stream), &mode) != 0;
}

bool IsReadAsWritten(StandardStream stream) {
  // Sockets are reported as FILE_TYPE_PIPE too. A console and NUL are both character devices, so
  // GetConsoleMode decides between them.
  return GetFileType(HandleOf(stream)) == FILE_TYPE_PIPE || IsTerminal(stream);
}

std::size_t UnreadInPipe(StandardStream stream) {
  (void)stream;
  return 0;
}

std::uint64_t DescriptorLimit() {
  return 0;  // handles: no per-process number to meet
}

std::uint64_t AddressSpaceLimit() {
  return 0;  // a 32-bit process's own 2 GiB is met as any refused allocation
}

void WidenPipe(StandardStream stream, std::size_t bytes) {
  (void)stream;
  (void)bytes;
}

// Windows raises no signal for a closed pipe: WriteFile already fails with an error, which
// IsBrokenPipe tests for.
void IgnoreBrokenPipe() {}

bool IsBrokenPipe(SystemError error) {
  // A write meets ERROR_NO_DATA while the pipe is being closed and ERROR_BROKEN_PIPE once its
  // other end is gone.
  return error == ERROR_NO_DATA || error == ERROR_BROKEN_PIPE;
}

bool SameFile(const PlatformFile& a, const PlatformFile& b) {
  BY_HANDLE_FILE_INFORMATION first{};
  BY_HANDLE_FILE_INFORMATION second{};
  // A file index is unique only within its volume, so the serial number is compared as well; a
  // failed query makes the answer false.
  return GetFileInformationByHandle(reinterpret_cast<HANDLE>(a.NativeHandle()), &first) &&
         GetFileInformationByHandle(reinterpret_cast<HANDLE>(b.NativeHandle()), &second) &&
         first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
         first.nFileIndexHigh == second.nFileIndexHigh && first.nFileIndexLow == second.nFileIndexLow;
}

SystemError IdentityOf(const PlatformFile& file, FileIdentity& identity, std::uint64_t& size) {
  BY_HANDLE_FILE_INFORMATION information{};
  if (!GetFileInformationByHandle(reinterpret_cast<HANDLE>(file.NativeHandle()), &information))
    return LastSystemError();
  // The high half is widened before the shift, since shifting a 32-bit DWORD by 32 is undefined.
  // High 1 and low 2 give 0x100000002.
  identity = {information.dwVolumeSerialNumber,
              (std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow};
  size = (std::uint64_t{information.nFileSizeHigh} << 32) | information.nFileSizeLow;
  return 0;
}

std::string PathText(const PathChar* path) {
  // The path must be non-null and end in a zero, as its length is found by looking for one.
  return Utf8FromWide(path);
}

std::string SystemReason(SystemError error) {
  std::array<wchar_t, kReasonCapacity> text{};
  // IGNORE_INSERTS leaves placeholders such as %1 as they are, since no arguments are passed for
  // them. A code without a message gives length 0, which skips the trimming and ends in the
  // fallback words below.
  DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
                                text.data(), kReasonCapacity, nullptr);
  // The system's messages end in a full stop and a line break.
  while (length > 0 && (text[length - 1] == L'\r' || text[length - 1] == L'\n' || text[length - 1] == L' ' ||
                        text[length - 1] == L'.')) {
    --length;
  }
  std::string reason = Utf8FromWide({text.data(), length});
  if (reason.empty()) reason = "system error";
  // For code 5 in English, "Access is denied." and its line break are trimmed to give "Access is
  // denied (error 5)".
  return reason + " (error " + std::to_string(error) + ")";
}

}  // namespace glyphwright::cli
