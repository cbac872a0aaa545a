// The shape of Windows paths as the system reads them: '\' or '/' between
// names, a drive ("C:") and its root ("C:\"), a share's root
// ("\\server\share\"), and the forms the system takes as they are ("\\?\",
// "\\?\UNC\", "\\.\"). Text alone, over UTF-16 or UTF-8 alike (every
// character that counts is ASCII), and built everywhere so that it is tested
// everywhere; the Windows sources are its users.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace glyphwright::cli {

inline constexpr std::string_view kWindowsLongPrefix = "\\\\?\\";
inline constexpr std::string_view kWindowsLongSharePrefix = "\\\\?\\UNC\\";
inline constexpr std::string_view kWindowsDevicePrefix = "\\\\.\\";
inline constexpr std::string_view kWindowsSharePrefix = "\\\\";

template <class Char>
constexpr bool IsWindowsSeparator(Char c) {
  return c == Char('\\') || c == Char('/');
}

// Whether the path begins with the ASCII prefix.
template <class Char>
constexpr bool StartsWithAscii(std::basic_string_view<Char> path, std::string_view prefix) {
  if (path.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (path[i] != Char(prefix[i])) return false;
  }
  return true;
}

// "C:" at the path's start: 2, else 0.
template <class Char>
constexpr std::size_t WindowsDriveLength(std::basic_string_view<Char> path) {
  return path.size() >= 2 && path[1] == Char(':') ? 2 : 0;
}

// Whether a name put right after the path is below it: after a separator, or
// after a drive's colon ("C:" + "x" is x in C:'s own folder).
template <class Char>
constexpr bool EndsWithWindowsSeparator(std::basic_string_view<Char> path) {
  return !path.empty() && (IsWindowsSeparator(path.back()) || path.back() == Char(':'));
}

// "\\server\share", "\x", "/x" and "C:..." (a drive's own folder) all stand
// alone: none depends on the working folder.
template <class Char>
constexpr bool IsWindowsAbsolute(std::basic_string_view<Char> path) {
  return !path.empty() && (IsWindowsSeparator(path.front()) || WindowsDriveLength(path) != 0);
}

// The length of the part of a path that names where every path starts ("C:\",
// "\\server\share\", "\\?\C:\", "\\?\UNC\server\share\"); 0 when there is
// none. A share named without a separator after it is all root.
template <class Char>
constexpr std::size_t WindowsRootLength(std::basic_string_view<Char> path) {
  constexpr std::size_t kNone = std::basic_string_view<Char>::npos;
  // Past the count-th separator from `from`, or kNone.
  const auto pastSeparators = [path](std::size_t from, int count) {
    std::size_t at = from;
    for (int i = 0; i < count; ++i) {
      while (at < path.size() && !IsWindowsSeparator(path[at])) ++at;
      if (at == path.size()) return kNone;
      ++at;
    }
    return at;
  };
  const auto isDriveRoot = [](std::basic_string_view<Char> rest) {
    return WindowsDriveLength(rest) != 0 && rest.size() > 2 && IsWindowsSeparator(rest[2]);
  };
  constexpr std::size_t kDriveRootLength = 3;
  if (StartsWithAscii(path, kWindowsLongSharePrefix)) {
    const std::size_t end = pastSeparators(kWindowsLongSharePrefix.size(), 2);
    return end == kNone ? 0 : end;
  }
  if (StartsWithAscii(path, kWindowsLongPrefix))
    return isDriveRoot(path.substr(kWindowsLongPrefix.size())) ? kWindowsLongPrefix.size() + kDriveRootLength
                                                               : 0;
  if (isDriveRoot(path)) return kDriveRootLength;
  if (path.size() >= 2 && IsWindowsSeparator(path[0]) && IsWindowsSeparator(path[1])) {
    const std::size_t end = pastSeparators(2, 2);
    return end == kNone ? path.size() : end;
  }
  return 0;
}

// Taken by the system as it is ("\\?\", "\\.\"): no limit of length, no
// device names, and no "." or ".." read.
template <class Char>
constexpr bool IsWindowsVerbatim(std::basic_string_view<Char> path) {
  return StartsWithAscii(path, kWindowsLongPrefix) || StartsWithAscii(path, kWindowsDevicePrefix);
}

// The form of a full path that reaches past MAX_PATH: "\\?\" before it,
// "\\?\UNC\" in place of a share's "\\"; a verbatim path as it is.
template <class Char>
std::basic_string<Char> WindowsLongForm(std::basic_string_view<Char> full) {
  const auto ascii = [](std::string_view text) { return std::basic_string<Char>(text.begin(), text.end()); };
  if (IsWindowsVerbatim(full)) return std::basic_string<Char>(full);
  if (StartsWithAscii(full, kWindowsSharePrefix))
    return ascii(kWindowsLongSharePrefix) + std::basic_string<Char>(full.substr(kWindowsSharePrefix.size()));
  return ascii(kWindowsLongPrefix) + std::basic_string<Char>(full);
}

}  // namespace glyphwright::cli
