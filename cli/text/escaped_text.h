// Bytes as text that reads back byte for byte: the codec of faces in rows
// and options, paths in rows and messages, and paths in the undo log. Each
// use has its own rules; one encoder and its inverse serve them all.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace glyphwright::cli {

enum class EscapeForm {
  Backslash,  // \xHH, and '\' as "\\"
  Angle,      // <HH>, '<' included: for Windows paths, where '\' separates folders
};

// Which bytes stand as they are. Bytes below FirstPlain and 0x7F are always
// escaped, and so is the escape's own opening character.
struct EscapeRules {
  EscapeForm Form = EscapeForm::Backslash;
  unsigned char FirstPlain = 0x20;
  bool HighBytesPlain = false;  // 0x80 and above as they are
  bool UpperCaseHex = false;
};

// Faces: printable ASCII, every other byte escaped, so that any face prints
// on one line of ASCII.
inline constexpr EscapeRules kFaceEscapes{EscapeForm::Backslash, 0x20, false, false};
// Paths in rows and messages, where a name's UTF-8 stays readable.
inline constexpr EscapeRules kPosixPathEscapes{EscapeForm::Backslash, 0x20, true, false};
inline constexpr EscapeRules kWindowsPathEscapes{EscapeForm::Angle, 0x20, true, true};
#ifdef _WIN32
inline constexpr EscapeRules kShownPathEscapes = kWindowsPathEscapes;
#else
inline constexpr EscapeRules kShownPathEscapes = kPosixPathEscapes;
#endif
// Paths in the undo log: ASCII without the space.
inline constexpr EscapeRules kLoggedPathEscapes{EscapeForm::Backslash, 0x21, false, true};
// A line of the undo log quoted in a message: a log is ASCII, so any byte
// outside it shows escaped, in the log's own hex.
inline constexpr EscapeRules kLogLineEscapes{EscapeForm::Backslash, 0x20, false, true};

// The most characters one byte becomes: \xHH or <HH>.
inline constexpr std::size_t kMostEscapedCharsPerByte = 4;

// out has room for bytes.size() * kMostEscapedCharsPerByte; returns the end.
char* CopyEscaped(char* out, std::string_view bytes, const EscapeRules& rules);
void AppendEscaped(std::string& text, std::string_view bytes, const EscapeRules& rules);
std::string EscapedText(std::string_view bytes, const EscapeRules& rules);

// What the decoder does with a byte that the rules escape but that stands
// as it is: text a person typed may hold any, text we wrote holds none.
enum class UnescapedBytes { Taken, Refused };

// The bytes back, hex digits in either case; nothing when an escape is
// malformed or, with Refused, a byte stands that should have been escaped.
std::optional<std::string> UnescapedText(std::string_view text, const EscapeRules& rules,
                                         UnescapedBytes unescaped);

}  // namespace glyphwright::cli
