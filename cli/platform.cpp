// The companion's system layer: each call's POSIX and Win32 forms side by
// side. Bytes go out raw (no line-end translation on Windows) and text comes
// back as UTF-8.
#ifdef _WIN32
#include <windows.h>

#include <array>
#else
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#endif

#include <string>

#include "platform.h"

namespace glyphwright::cli {
namespace {

#ifdef _WIN32
// Long enough for any system message.
constexpr DWORD kReasonCapacity = 512;

HANDLE HandleOf(StandardStream stream) {
  return GetStdHandle(stream == StandardStream::Output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
}
#else
int DescriptorOf(StandardStream stream) {
  return stream == StandardStream::Output ? STDOUT_FILENO : STDERR_FILENO;
}
#endif

}  // namespace

#ifdef _WIN32
std::string Utf8FromWide(std::wstring_view text) {
  if (text.empty()) return {};
  const int length = static_cast<int>(text.size());
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return {};
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), length, out.data(), size, nullptr, nullptr);
  return out;
}
#endif

SystemError WriteAll(StandardStream stream, std::string_view bytes, std::size_t& written) {
  written = 0;
#ifdef _WIN32
  HANDLE handle = HandleOf(stream);
  while (written < bytes.size()) {
    DWORD put = 0;
    if (!WriteFile(handle, bytes.data() + written,
                   static_cast<DWORD>(BytesForOneCall(bytes.size() - written)), &put, nullptr))
      return GetLastError();
    if (put == 0) return ERROR_WRITE_FAULT;
    written += put;
  }
#else
  const int descriptor = DescriptorOf(stream);
  while (written < bytes.size()) {
    const ssize_t n = RetryInterrupted(
        [&] { return ::write(descriptor, bytes.data() + written, BytesForOneCall(bytes.size() - written)); });
    if (n < 0) return LastSystemError();
    if (n == 0) return EIO;
    written += static_cast<std::size_t>(n);
  }
#endif
  return 0;
}

SystemError WriteAll(StandardStream stream, std::string_view bytes) {
  std::size_t written = 0;
  return WriteAll(stream, bytes, written);
}

bool IsTerminal(StandardStream stream) {
#ifdef _WIN32
  // A console answers GetConsoleMode; a pipe, a file or NUL does not.
  DWORD mode = 0;
  return GetConsoleMode(HandleOf(stream), &mode) != 0;
#else
  return ::isatty(DescriptorOf(stream)) == 1;
#endif
}

bool IsReadAsWritten(StandardStream stream) {
#ifdef _WIN32
  return GetFileType(HandleOf(stream)) == FILE_TYPE_PIPE || IsTerminal(stream);
#else
  struct stat info {};
  if (::fstat(DescriptorOf(stream), &info) != 0) return false;
  return S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode) || IsTerminal(stream);
#endif
}

std::size_t UnreadInPipe(StandardStream stream) {
#if defined(FIONREAD) && !defined(_WIN32)
  int unread = 0;
  if (::ioctl(DescriptorOf(stream), FIONREAD, &unread) == 0 && unread > 0)
    return static_cast<std::size_t>(unread);
#else
  (void)stream;
#endif
  return 0;
}

std::uint64_t DescriptorLimit() {
#ifdef _WIN32
  return 0;  // handles: no per-process number to meet
#else
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 0;
  return static_cast<std::uint64_t>(limit.rlim_cur);
#endif
}

std::uint64_t AddressSpaceLimit() {
#ifdef _WIN32
  return 0;  // a 32-bit process's own 2 GiB is met as any refused allocation
#else
  rlimit limit{};
  if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 0;
  return static_cast<std::uint64_t>(limit.rlim_cur);
#endif
}

void WidenPipe(StandardStream stream, std::size_t bytes) {
#if defined(F_SETPIPE_SZ)
  const int descriptor = DescriptorOf(stream);
  struct stat info {};
  if (::fstat(descriptor, &info) == 0 && S_ISFIFO(info.st_mode))
    ::fcntl(descriptor, F_SETPIPE_SZ, static_cast<int>(bytes));
#else
  (void)stream;
  (void)bytes;
#endif
}

void IgnoreBrokenPipe() {
#ifndef _WIN32
  std::signal(SIGPIPE, SIG_IGN);
#endif
}

bool IsBrokenPipe(SystemError error) {
#ifdef _WIN32
  return error == ERROR_NO_DATA || error == ERROR_BROKEN_PIPE;
#else
  return error == EPIPE;
#endif
}

bool SameFile(const PlatformFile& a, const PlatformFile& b) {
#ifdef _WIN32
  BY_HANDLE_FILE_INFORMATION first{};
  BY_HANDLE_FILE_INFORMATION second{};
  return GetFileInformationByHandle(reinterpret_cast<HANDLE>(a.NativeHandle()), &first) &&
         GetFileInformationByHandle(reinterpret_cast<HANDLE>(b.NativeHandle()), &second) &&
         first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
         first.nFileIndexHigh == second.nFileIndexHigh && first.nFileIndexLow == second.nFileIndexLow;
#else
  struct stat first {};
  struct stat second {};
  return ::fstat(static_cast<int>(a.NativeHandle()), &first) == 0 &&
         ::fstat(static_cast<int>(b.NativeHandle()), &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
#endif
}

SystemError IdentityOf(const PlatformFile& file, FileIdentity& identity, std::uint64_t& size) {
#ifdef _WIN32
  BY_HANDLE_FILE_INFORMATION information{};
  if (!GetFileInformationByHandle(reinterpret_cast<HANDLE>(file.NativeHandle()), &information))
    return LastSystemError();
  identity = {information.dwVolumeSerialNumber,
              (std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow};
  size = (std::uint64_t{information.nFileSizeHigh} << 32) | information.nFileSizeLow;
#else
  struct stat status {};
  if (::fstat(static_cast<int>(file.NativeHandle()), &status) != 0) return LastSystemError();
  identity = {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
  size = static_cast<std::uint64_t>(status.st_size);
#endif
  return 0;
}

std::string PathText(const PathChar* path) {
#ifdef _WIN32
  return Utf8FromWide(path);
#else
  return path;
#endif
}

std::string SystemReason(SystemError error) {
#ifdef _WIN32
  std::array<wchar_t, kReasonCapacity> text{};
  DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
                                text.data(), kReasonCapacity, nullptr);
  // The system's messages end in a full stop and a line break.
  while (length > 0 && (text[length - 1] == L'\r' || text[length - 1] == L'\n' || text[length - 1] == L' ' ||
                        text[length - 1] == L'.')) {
    --length;
  }
  std::string reason = Utf8FromWide({text.data(), length});
  if (reason.empty()) reason = "system error";
  return reason + " (error " + std::to_string(error) + ")";
#else
  return std::strerror(static_cast<int>(error));
#endif
}

}  // namespace glyphwright::cli
