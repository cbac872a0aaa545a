// Name patterns for --include/--exclude, and paths as rows show them.
#include <gtest/gtest.h>

#include "name_glob.h"
#include "shown_path.h"

namespace glyphwright::cli {
namespace {

struct GlobCase {
  const char* Pattern;
  const char* Name;
  bool Matches;
};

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
