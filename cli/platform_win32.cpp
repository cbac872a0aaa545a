// The companion's system layer over Win32 handles: raw bytes out, UTF-8 text.
#include <windows.h>

#include <array>
#include <string>

#include "platform.h"

namespace glyphwright::cli {
namespace {

// WriteFile takes a 32-bit count.
constexpr std::size_t kMaxTransfer = 1u << 30;
// Long enough for any system message.
constexpr DWORD kReasonCapacity = 512;

HANDLE HandleOf(StandardStream stream) {
  return GetStdHandle(stream == StandardStream::Output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
}

std::string Utf8FromWide(const wchar_t* text, int length) {
  // WideCharToMultiByte treats a length of zero as an error, so empty text is answered here.
  if (length == 0) return {};
  // The first call only measures and the second fills. The length is passed explicitly, so no
  // terminator is counted or written into the string.
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return {};
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), size, nullptr, nullptr);
  return out;
}

}  // namespace

SystemError WriteAll(StandardStream stream, std::string_view bytes) {
  HANDLE handle = HandleOf(stream);
  while (!bytes.empty()) {
    // The cap comes before the cast: a size of exactly 4 GiB would otherwise be cut to 0. With it,
    // 3 GiB goes out as three writes of 1 GiB.
    const DWORD ask = static_cast<DWORD>(bytes.size() < kMaxTransfer ? bytes.size() : kMaxTransfer);
    DWORD put = 0;
    if (!WriteFile(handle, bytes.data(), ask, &put, nullptr)) return GetLastError();
    // Success with no bytes taken would repeat without end, so it counts as a write fault.
    if (put == 0) return ERROR_WRITE_FAULT;
    bytes.remove_prefix(put);
  }
  return 0;
}

// A console answers GetConsoleMode; a pipe, a file or NUL does not.
bool IsTerminal(StandardStream stream) {
  DWORD mode = 0;
  return GetConsoleMode(HandleOf(stream), &mode) != 0;
}

void WidenPipe(StandardStream, std::size_t) {}

// Windows raises no signal for a closed pipe; WriteFile already fails with an error code.
void IgnoreBrokenPipe() {}

bool IsBrokenPipe(SystemError error) {
  return error == ERROR_NO_DATA || error == ERROR_BROKEN_PIPE;
}

bool SameFile(const PlatformFile& a, const PlatformFile& b) {
  BY_HANDLE_FILE_INFORMATION first{};
  BY_HANDLE_FILE_INFORMATION second{};
  // The file index is 64 bits in two halves and is unique only within its volume, hence three
  // comparisons. A failed query on either handle gives false.
  return GetFileInformationByHandle(reinterpret_cast<HANDLE>(a.NativeHandle()), &first) &&
         GetFileInformationByHandle(reinterpret_cast<HANDLE>(b.NativeHandle()), &second) &&
         first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
         first.nFileIndexHigh == second.nFileIndexHigh && first.nFileIndexLow == second.nFileIndexLow;
}

std::string PathText(const PathChar* path) {
  return Utf8FromWide(path, lstrlenW(path));
}

std::string SystemReason(SystemError error) {
  std::array<wchar_t, kReasonCapacity> text{};
  // No arguments are passed, so inserts such as %1 must be left as they are. On failure the length
  // is 0, and the fallback text below takes over.
  DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
                                text.data(), kReasonCapacity, nullptr);
  // The system's messages end in a full stop and a line break.
  while (length > 0 && (text[length - 1] == L'\r' || text[length - 1] == L'\n' || text[length - 1] == L' ' ||
                        text[length - 1] == L'.')) {
    // Trimmed from the end, so that the error number can follow on the same line: "Access is
    // denied." with its line break becomes "Access is denied (error 5)".
    --length;
  }
  std::string reason = Utf8FromWide(text.data(), static_cast<int>(length));
  if (reason.empty()) reason = "system error";
  return reason + " (error " + std::to_string(error) + ")";
}

}  // namespace glyphwright::cli
