// The text helpers every part shares (UTF-8, hex digits, decimal numbers,
// counted nouns), name patterns for --include/--exclude, and paths as rows
// show them.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>

#include "counted.h"
#include "decimal.h"
#include "hex_digits.h"
#include "name_glob.h"
#include "shown_path.h"
#include "utf8.h"

namespace glyphwright::cli {
namespace {

struct Utf8Case {
  std::string Bytes;
  bool Valid;
};

TEST(Utf8, WellFormedOnly) {
  const Utf8Case cases[] = {
      {"", true},
      {"plain ASCII", true},
      {std::string("nul\0inside", 10), true},
      {"\xC3\xA9", true},                // é
      {"\xE2\x82\xAC", true},            // €
      {"\xF0\x9F\x98\x80", true},        // U+1F600
      {"\xF4\x8F\xBF\xBF", true},        // U+10FFFF, the last
      {"\xED\x9F\xBF", true},            // U+D7FF, below the surrogates
      {"\xEE\x80\x80", true},            // U+E000, above them
      {"\xFF", false},                   // never in UTF-8
      {"\x80", false},                   // a continuation alone
      {"\xC3", false},                   // cut short
      {"\xE2\x82", false},               // cut short
      {"\xC0\x80", false},               // overlong NUL
      {"\xC1\xBF", false},               // overlong
      {"\xE0\x9F\xBF", false},           // overlong three bytes
      {"\xF0\x8F\xBF\xBF", false},       // overlong four bytes
      {"\xED\xA0\x80", false},           // U+D800, a surrogate
      {"\xF4\x90\x80\x80", false},       // past U+10FFFF
      {"\xF5\x80\x80\x80", false},       // no such lead
      {"\xC3\x28", false},               // second byte not a continuation
      {"\xE2\x82\x28", false},           // third byte not a continuation
      {"ok \xC3\xA9 then \xFE", false},  // good, then bad
  };
  for (const Utf8Case& c : cases) EXPECT_EQ(IsUtf8(c.Bytes), c.Valid) << ::testing::PrintToString(c.Bytes);
}

// Each form of the encoding by the code points at its ends, as Unicode gives
// them: read one way and written the other.
TEST(Utf8, CodePointsReadAndWrittenAtEachLength) {
  const std::pair<std::string, char32_t> cases[] = {
      {"A", 0x41},
      {std::string(1, '\0'), 0},
      {"\x7F", 0x7F},
      {"\xC2\x80", 0x80},
      {"\xC3\xA9", 0xE9},
      {"\xDF\xBF", 0x7FF},
      {"\xE0\xA0\x80", 0x800},
      {"\xE2\x82\xAC", 0x20AC},
      {"\xEF\xBF\xBD", kReplacementCharacter},
      {"\xF0\x90\x80\x80", 0x10000},
      {"\xF0\x9F\x98\x80", 0x1F600},
      {"\xF4\x8F\xBF\xBF", 0x10FFFF},
  };
  for (const auto& [bytes, code] : cases) {
    const Utf8Character read = Utf8At("x" + bytes + "x", 1);
    EXPECT_EQ(read.Code, code) << ::testing::PrintToString(bytes);
    EXPECT_EQ(read.Length, bytes.size()) << ::testing::PrintToString(bytes);
    std::string written = "x";
    AppendUtf8(written, code);
    EXPECT_EQ(written, "x" + bytes);
  }
  // Where no character starts: a continuation, an overlong form, a cut one.
  for (const std::string bytes : {"\x80", "\xC0\x80", "\xE2\x82", "\xED\xA0\x80"})
    EXPECT_EQ(Utf8At(bytes, 0).Length, 0u) << ::testing::PrintToString(bytes);
}

TEST(HexDigits, TwoDigitsOutOneOrTwoInInEitherCase) {
  char out[kHexDigitsPerByte];
  EXPECT_EQ(std::string(out, CopyHexByte(out, 0xAB, HexCase::Lower)), "ab");
  EXPECT_EQ(std::string(out, CopyHexByte(out, 0x0F, HexCase::Upper)), "0F");
  std::string text = "0x";
  AppendHexByte(text, 0x00, HexCase::Upper);
  EXPECT_EQ(text, "0x00");
  const std::pair<std::string, std::optional<std::uint8_t>> cases[] = {
      {"0", 0},
      {"9", 9},
      {"a", 10},
      {"F", 15},
      {"ff", 255},
      {"Ab", 0xAB},
      {"00", 0},
      {"", std::nullopt},
      {"100", std::nullopt},
      {"g", std::nullopt},
      {"+1", std::nullopt},
      {" 1", std::nullopt},
      {"x1", std::nullopt},
      {"1-", std::nullopt},
  };
  for (const auto& [digits, byte] : cases) EXPECT_EQ(ParseHexByte(digits), byte) << digits;
}

// Digits only, every one of them, within the caller's range.
TEST(Decimal, DigitsOnlyWithinTheRange) {
  const std::pair<std::string, std::optional<std::uint8_t>> bytes[] = {
      {"0", 0},
      {"255", 255},
      {"007", 7},
      {"256", std::nullopt},
      {"", std::nullopt},
      {"+1", std::nullopt},
      {"-0", std::nullopt},
      {" 1", std::nullopt},
      {"1 ", std::nullopt},
      {"0x1", std::nullopt},
      {"1e2", std::nullopt},
  };
  for (const auto& [text, value] : bytes) EXPECT_EQ(ParseDecimal<std::uint8_t>(text), value) << text;
  constexpr std::uint64_t kMost = std::numeric_limits<std::uint64_t>::max();
  EXPECT_EQ(ParseDecimal<std::uint64_t>("18446744073709551615"), kMost);
  EXPECT_EQ(ParseDecimal<std::uint64_t>("18446744073709551616"), std::nullopt);
  EXPECT_EQ(ParseDecimal<unsigned>("0", 1, 8), std::nullopt);
  EXPECT_EQ(ParseDecimal<unsigned>("1", 1, 8), 1u);
  EXPECT_EQ(ParseDecimal<unsigned>("8", 1, 8), 8u);
  EXPECT_EQ(ParseDecimal<unsigned>("9", 1, 8), std::nullopt);
}

TEST(Counted, OneAloneIsSingular) {
  EXPECT_EQ(Counted(0, "file"), "0 files");
  EXPECT_EQ(Counted(1, "file"), "1 file");
  EXPECT_EQ(Counted(2, "log line"), "2 log lines");
  EXPECT_EQ(Counted(18446744073709551615u, "byte"), "18446744073709551615 bytes");
}

// Checks pure text helpers against expected answers: glob matching, selection by include and
// exclude lists, and the escaping of paths for display. Glob rows each run as a parameterised test
// of their own, while the path rows share one loop. No file is opened, so a failure lies in the
// helper or in its table.
struct GlobCase {
  const char* Pattern;
  const char* Name;
  bool Matches;
};

// An opening bracket that is never closed stands for itself, a ] right after [ or [! is a member
// of the set, and a lone backslash at the end is literal. The long run of a's has no b, so a
// matcher that retries every split between the stars would take very long to say no.
const GlobCase kGlobCases[] = {
    {"*.dfm", "form.dfm", true},
    {"*.dfm", "form.dfm.bak", false},
    {"*.dfm", "form.DFM", false},
    {"*", "", true},
    {"*", ".hidden", true},
    {"?.txt", "\xC3\xA9.txt", true},  // one character of two bytes
    {"?.txt", "ab.txt", false},
    {"??", "\xC3\xA9", false},
    {"?", "\xFF", true},  // a byte outside UTF-8 is one character
    {"\xFF*", "\xFF\xFE", true},
    {"a*b*c", "aXbYbZc", true},
    {"a*b*c", "aXbYbZ", false},
    {"*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
    {"[a-c]x", "bx", true},
    {"[a-c]x", "dx", false},
    {"[!a-c]x", "bx", false},
    {"[^a-c]x", "dx", true},
    {"[]]", "]", true},
    {"[!]]", "a", true},
    {"[a-]", "-", true},
    {"[\xC3\xA9]", "\xC3\xA9", true},
    {"[a-z]", "\xC3\xA9", false},
    {"[[:digit:]]*", "7up", true},
    {"[[:alpha:]]*", "7up", false},
    {"[[:nosuch:]]", "[", false},
    {"[", "[", true},
    {"[ab", "[ab", true},
    {"\\*", "*", true},
    {"\\*", "a", false},
    {"\\[a]", "[a]", true},
    {"a\\", "a\\", true},
};

class GlobTest : public ::testing::TestWithParam<GlobCase> {};

TEST_P(GlobTest, MatchesAsFnmatchOnTheName) {
  EXPECT_EQ(MatchesGlob(GetParam().Pattern, GetParam().Name), GetParam().Matches)
      << GetParam().Pattern << " on " << GetParam().Name;
}

INSTANTIATE_TEST_SUITE_P(Cases, GlobTest, ::testing::ValuesIn(kGlobCases));

// A fold as the Windows names use it, here over ASCII alone.
char32_t AsciiUpper(char32_t c) {
  return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c;
}

TEST(GlobFold, LettersMatchInEitherCaseRangesAndClassesToo) {
  const GlobCase cases[] = {
      {"*.DFM", "a.dfm", true},   {"*.dfm", "A.DfM", true},        {"[a-c]x", "Bx", true},
      {"[A-C]x", "bx", true},     {"[!a-c]x", "Bx", false},        {"[[:upper:]]", "q", true},
      {"[[:lower:]]", "Q", true}, {"[![:lower:]]", "Q", false},    {"[![:upper:]]", "q", false},
      {"\\X", "x", true},         {"?.txt", "\xC3\xA9.TXT", true}, {"a*", "\xC3\xA9", false},
      {"\xFF", "\xFF", true},
  };
  for (const GlobCase& c : cases)
    EXPECT_EQ(MatchesGlob(c.Pattern, c.Name, AsciiUpper), c.Matches) << c.Pattern << " on " << c.Name;
  EXPECT_FALSE(NameSelected("OLD.dfm", {}, {"old*"}, AsciiUpper));
  EXPECT_TRUE(NameSelected("OLD.dfm", {}, {"old*"}));
}

// Excludes win over includes: old.dfm fits *.dfm but falls to old*. An empty include list admits
// every name, yet the excludes still apply, as old.txt shows.
TEST(NameSelection, IncludesThenExcludes) {
  const std::vector<std::string> none;
  const std::vector<std::string> includes = {"*.dfm", "*.pas"};
  const std::vector<std::string> excludes = {"old*"};
  EXPECT_TRUE(NameSelected("a.txt", none, none));
  EXPECT_TRUE(NameSelected("a.pas", includes, excludes));
  EXPECT_FALSE(NameSelected("a.txt", includes, excludes));
  EXPECT_FALSE(NameSelected("old.dfm", includes, excludes));
  EXPECT_FALSE(NameSelected("old.txt", none, excludes));
}

// Strings rather than char pointers, because one path holds a NUL that would otherwise end it
// early.
struct ShownCase {
  std::string Path;
  std::string Shown;
};

// Each shown text reads back as one path: the tab and the name holding the
// four characters of its escape show apart.
TEST(ShownPath, EscapesThatDecodeToOnePath) {
#ifdef _WIN32
  const ShownCase cases[] = {
      {"a\tb", "a<09>b"},
      {"a<09>b", "a<3C>09>b"},
      {"line\nbreak\r", "line<0A>break<0D>"},
      {"\x1F\x7F", "<1F><7F>"},
      {"C:\\sub/\\x09b", "C:\\sub/\\x09b"},
      {"\xC3\xA9>", "\xC3\xA9>"},
  };
#else
  const ShownCase cases[] = {
      {"a\tb", "a\\x09b"},
      {"a\\x09b", "a\\\\x09b"},
      {"line\nbreak\r", "line\\x0abreak\\x0d"},
      {std::string("nul\0", 4), "nul\\x00"},
      {"\x1F\x7F", "\\x1f\\x7f"},
      {"sp ace/<09>", "sp ace/<09>"},
      {"\xC3\xA9\xFF", "\xC3\xA9\xFF"},
  };
#endif
  for (const ShownCase& c : cases) EXPECT_EQ(ShownPathText(c.Path), c.Shown) << c.Path;
}

}  // namespace
}  // namespace glyphwright::cli
