// The escapes of faces and paths: what each kind of text shows, what reads
// back, and that every byte string comes back from its escaped text.
#include "escaped_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>

namespace glyphwright::cli {
namespace {

// Checks the escaping of faces and paths in both directions, first by tables and then with random
// bytes. Rows of the first table go through EscapedText and back through UnescapedText, so each
// holds the one form the writer must give. The second table goes through UnescapedText alone and
// adds text that a writer would not give, such as broken escapes. Rows point to their rule set;
// the label beside it serves only the failure messages. The last test joins both functions over
// four rule sets.
struct EscapeCase {
  const char* Rules;
  const EscapeRules* Escapes;
  // A std::string and not a C string, so that a row can hold a NUL: std::string("a\0b", 3) keeps
  // all three bytes.
  std::string Bytes;
  std::string Escaped;
};

// The same byte takes its form from the rule set: a tab is \x09 in a face but <09> in a windows
// path, where a backslash stays as it is. The case of the digits counts too: 0xFF is \xff in a
// face and \xFF in a logged path. "\x1F" stands apart from the text after it because C++ would
// read the b as a further digit.
const EscapeCase kEscapeCases[] = {
    {"face", &kFaceEscapes, "", ""},
    {"face", &kFaceEscapes, "MS Sans Serif", "MS Sans Serif"},
    {"face", &kFaceEscapes, "A\\B <i>~", "A\\\\B <i>~"},
    {"face", &kFaceEscapes, "\t\x7F\xFF", "\\x09\\x7f\\xff"},
    {"face", &kFaceEscapes, std::string("a\0b", 3), "a\\x00b"},
    {"face", &kFaceEscapes, "Caf\xC3\xA9", "Caf\\xc3\\xa9"},
    // Past the first eight bytes, and one in each place of an eight-byte group.
    {"face", &kFaceEscapes, "Times New Roman\x01", "Times New Roman\\x01"},
    {"face", &kFaceEscapes, "abcdefg\x80hijklmn\\", "abcdefg\\x80hijklmn\\\\"},
    {"face", &kFaceEscapes,
     "\x1F"
     "bcdefghijklmnop",
     "\\x1fbcdefghijklmnop"},
    {"posix path", &kPosixPathEscapes, "a\tb", "a\\x09b"},
    {"posix path", &kPosixPathEscapes, "a\\x09b", "a\\\\x09b"},
    {"posix path", &kPosixPathEscapes, "line\nbreak\r", "line\\x0abreak\\x0d"},
    {"posix path", &kPosixPathEscapes, "sp ace/<09>", "sp ace/<09>"},
    {"posix path", &kPosixPathEscapes, "\xC3\xA9\xFF\x7F", "\xC3\xA9\xFF\\x7f"},
    // High bytes stand in the same eight-byte group as a control byte.
    {"posix path", &kPosixPathEscapes, "\x80\xFF\x80\xFF\x80\xFF\x80\x01",
     "\x80\xFF\x80\xFF\x80\xFF\x80\\x01"},
    {"posix path", &kPosixPathEscapes, "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x1F",
     "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\\x1f"},
    {"windows path", &kWindowsPathEscapes, "a\tb", "a<09>b"},
    {"windows path", &kWindowsPathEscapes, "a<09>b", "a<3C>09>b"},
    {"windows path", &kWindowsPathEscapes, "\x1F\x7F\n", "<1F><7F><0A>"},
    {"windows path", &kWindowsPathEscapes, "C:\\sub/\\x09b", "C:\\sub/\\x09b"},
    {"windows path", &kWindowsPathEscapes, "\xC3\xA9>", "\xC3\xA9>"},
    {"windows path", &kWindowsPathEscapes, "folder/sub/a<b", "folder/sub/a<3C>b"},
    {"logged path", &kLoggedPathEscapes, "a b", "a\\x20b"},
    {"logged path", &kLoggedPathEscapes, "sub/odd\tname", "sub/odd\\x09name"},
    {"logged path", &kLoggedPathEscapes, "\xC3\xA9\xFF\\x", "\\xC3\\xA9\\xFF\\\\x"},
    {"logged path", &kLoggedPathEscapes, "C:\\Users\\n\n", "C:\\\\Users\\\\n\\x0A"},
    {"logged path", &kLoggedPathEscapes, "a name/folder", "a\\x20name/folder"},
};

TEST(EscapedText, ShowsEachKindOfTextByItsRules) {
  for (const EscapeCase& c : kEscapeCases) {
    EXPECT_EQ(EscapedText(c.Bytes, *c.Escapes), c.Escaped) << c.Rules << ": " << c.Escaped;
    // Refused makes the way back strict: a byte that the rules should have escaped and did not
    // would fail here, even if both directions agreed on it.
    EXPECT_EQ(UnescapedText(c.Escaped, *c.Escapes, UnescapedBytes::Refused), c.Bytes)
        << c.Rules << ": " << c.Escaped;
  }
}

TEST(EscapedText, AppendsAfterWhatIsThere) {
  std::string text = "f.bin\t";
  // The tab already in the text must stay raw, although the same rules turn the appended one into
  // \x09.
  AppendEscaped(text, "a\tb", kPosixPathEscapes);
  EXPECT_EQ(text, "f.bin\ta\\x09b");
}

struct UnescapeCase {
  const char* Rules;
  const EscapeRules* Escapes;
  UnescapedBytes Unescaped;
  std::string Text;
  // No value means the whole text is refused. An empty string is a valid result, as the row with
  // empty text shows.
  std::optional<std::string> Bytes;
};

// Digits of either case are read, but the x must be lower case: \xC3 is taken and \X41 is not.
// Three backslashes fail because the first two make one and the third has nothing after it.
const UnescapeCase kUnescapeCases[] = {
    // A face as a person types it: any byte may stand as it is.
    {"face", &kFaceEscapes, UnescapedBytes::Taken, "A\\x5cB", "A\\B"},
    {"face", &kFaceEscapes, UnescapedBytes::Taken, "\\xC3\\xa9", "\xC3\xA9"},
    {"face", &kFaceEscapes, UnescapedBytes::Taken, "Caf\xC3\xA9\t", "Caf\xC3\xA9\t"},
    {"face", &kFaceEscapes, UnescapedBytes::Taken, "", ""},
    {"face", &kFaceEscapes, UnescapedBytes::Taken, "\\", std::nullopt},
    {"face", &kFaceEscapes, UnescapedBytes::Taken, "a\\q", std::nullopt},
    {"face", &kFaceEscapes, UnescapedBytes::Taken, "\\X41", std::nullopt},
    {"face", &kFaceEscapes, UnescapedBytes::Taken, "\\x4", std::nullopt},
    {"face", &kFaceEscapes, UnescapedBytes::Taken, "\\x4g", std::nullopt},
    {"face", &kFaceEscapes, UnescapedBytes::Taken, "\\x", std::nullopt},
    {"face", &kFaceEscapes, UnescapedBytes::Taken, "\\\\\\", std::nullopt},
    {"face", &kFaceEscapes, UnescapedBytes::Refused, "Caf\xC3\xA9", std::nullopt},
    // Written by us: a byte that should have been escaped is damage.
    {"logged path", &kLoggedPathEscapes, UnescapedBytes::Refused, "a b", std::nullopt},
    {"logged path", &kLoggedPathEscapes, UnescapedBytes::Refused, "a\\x20b", "a b"},
    {"logged path", &kLoggedPathEscapes, UnescapedBytes::Refused, "\\x0a\\x0A", "\n\n"},
    {"logged path", &kLoggedPathEscapes, UnescapedBytes::Refused, "caf\xC3\xA9", std::nullopt},
    {"logged path", &kLoggedPathEscapes, UnescapedBytes::Refused, "a\x7F", std::nullopt},
    {"logged path", &kLoggedPathEscapes, UnescapedBytes::Refused, "a\\x2", std::nullopt},
    {"posix path", &kPosixPathEscapes, UnescapedBytes::Refused, "a\tb", std::nullopt},
    {"posix path", &kPosixPathEscapes, UnescapedBytes::Refused, "caf\xC3\xA9", "caf\xC3\xA9"},
    {"windows path", &kWindowsPathEscapes, UnescapedBytes::Refused, "a<09>b<3c>", "a\tb<"},
    {"windows path", &kWindowsPathEscapes, UnescapedBytes::Refused, "C:\\x09", "C:\\x09"},
    {"windows path", &kWindowsPathEscapes, UnescapedBytes::Refused, "a<09", std::nullopt},
    {"windows path", &kWindowsPathEscapes, UnescapedBytes::Refused, "a<09)", std::nullopt},
    {"windows path", &kWindowsPathEscapes, UnescapedBytes::Refused, "a<0G>", std::nullopt},
    {"windows path", &kWindowsPathEscapes, UnescapedBytes::Refused, "a<", std::nullopt},
};

TEST(UnescapedText, ReadsEscapesBackAndRefusesBrokenOnes) {
  for (const UnescapeCase& c : kUnescapeCases)
    EXPECT_EQ(UnescapedText(c.Text, *c.Escapes, c.Unescaped), c.Bytes) << c.Rules << ": " << c.Text;
}

// Random bytes, weighted to the bytes that are escaped, come back whole.
TEST(EscapedText, EveryByteStringComesBack) {
  const EscapeRules* const rules[] = {&kFaceEscapes, &kPosixPathEscapes, &kWindowsPathEscapes,
                                      &kLoggedPathEscapes};
  // The x, 0 and A need no escape, but next to a backslash they look like one, so a backslash left
  // unescaped would read back as another byte. The array has no closing NUL of its own, so sizeof
  // counts just the bytes listed.
  const char special[] = {'\\', '<', '>', 'x', ' ', '\x7F', '\0', '\x80', '\xFF', '\x1F', '0', 'A'};
  constexpr unsigned kSeed = 20240611;
  constexpr int kStrings = 4000;
  constexpr unsigned kLongest = 40;
  // The standard fixes the sequence of mt19937, and remainders are used instead of a distribution,
  // whose method it leaves open, so a failing string comes again on another library.
  std::mt19937 random(kSeed);
  for (int n = 0; n < kStrings; ++n) {
    // Lengths run from 0 to 40, which covers several eight-byte groups and a partial one at the
    // end.
    std::string bytes(random() % (kLongest + 1), '\0');
    for (char& byte : bytes)
      byte = random() % 2 == 0 ? special[random() % sizeof(special)] : static_cast<char>(random() % 256);
    for (const EscapeRules* escapes : rules) {
      const std::string escaped = EscapedText(bytes, *escapes);
      // Holds the constant to its promise as an upper bound; for an empty string the bound is 0,
      // so nothing may be written.
      EXPECT_LE(escaped.size(), bytes.size() * kMostEscapedCharsPerByte);
      EXPECT_EQ(UnescapedText(escaped, *escapes, UnescapedBytes::Refused), bytes) << escaped;
    }
  }
}

}  // namespace
}  // namespace glyphwright::cli
