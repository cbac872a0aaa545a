#include "name_glob.h"

#include <cstddef>
#include <optional>

#include "utf8.h"

namespace glyphwright::cli {
namespace {

// A byte that starts no valid UTF-8 sequence stands for itself, past the code
// points, so that it matches only itself.
constexpr char32_t kStrayByteBase = 0x110000;

// The character at `at`, which moves past it.
char32_t NextChar(std::string_view text, std::size_t& at) {
  const Utf8Character character = Utf8At(text, at);
  if (character.Length == 0) return kStrayByteBase + static_cast<unsigned char>(text[at++]);
  at += character.Length;
  return character.Code;
}

bool InRange(char32_t c, char32_t low, char32_t high) {
  return c >= low && c <= high;
}

// [:name:] classes, over ASCII as in the C locale.
std::optional<bool> InNamedClass(std::string_view name, char32_t c) {
  const bool upper = InRange(c, 'A', 'Z');
  const bool lower = InRange(c, 'a', 'z');
  const bool digit = InRange(c, '0', '9');
  const bool print = InRange(c, 0x20, 0x7E);
  const bool alnum = upper || lower || digit;
  if (name == "alpha") return upper || lower;
  if (name == "digit") return digit;
  if (name == "alnum") return alnum;
  if (name == "upper") return upper;
  if (name == "lower") return lower;
  if (name == "xdigit") return digit || InRange(c, 'a', 'f') || InRange(c, 'A', 'F');
  if (name == "space") return c == ' ' || InRange(c, '\t', '\r');
  if (name == "blank") return c == ' ' || c == '\t';
  if (name == "punct") return print && !alnum && c != ' ';
  if (name == "print") return print;
  if (name == "graph") return print && c != ' ';
  if (name == "cntrl") return c < 0x20 || c == 0x7F;
  return std::nullopt;
}

struct BracketMatch {
  bool Valid = false;  // a closing `]` was found: otherwise `[` is an ordinary character
  bool Matched = false;
  std::size_t End = 0;  // just past the closing `]`
};

char32_t FoldedBy(CharFold fold, char32_t c) {
  return fold != nullptr ? fold(c) : c;
}

// The bracket expression whose `[` is at `open`, tried on c.
BracketMatch MatchBracket(std::string_view pattern, std::size_t open, char32_t c, CharFold fold) {
  std::size_t at = open + 1;
  bool negated = false;
  if (at < pattern.size() && (pattern[at] == '!' || pattern[at] == '^')) {
    negated = true;
    ++at;
  }
  bool matched = false;
  bool first = true;
  while (at < pattern.size()) {
    if (pattern[at] == ']' && !first) return {true, matched != negated, at + 1};
    first = false;
    if (pattern.substr(at, 2) == "[:") {
      const std::size_t close = pattern.find(":]", at + 2);
      if (close == std::string_view::npos) return {};
      const std::string_view name = pattern.substr(at + 2, close - at - 2);
      const std::optional<bool> in = InNamedClass(name, c);
      if (!in) return {};
      // With letter case ignored, [:upper:] and [:lower:] hold every letter.
      const std::string_view folded = name == "upper" || name == "lower" ? "alpha" : name;
      matched = matched || *in || (fold != nullptr && *InNamedClass(folded, fold(c)));
      at = close + 2;
      continue;
    }
    if (pattern[at] == '\\' && at + 1 < pattern.size()) ++at;
    const char32_t low = NextChar(pattern, at);
    char32_t high = low;
    if (at + 1 < pattern.size() && pattern[at] == '-' && pattern[at + 1] != ']') {
      ++at;
      if (pattern[at] == '\\' && at + 1 < pattern.size()) ++at;
      high = NextChar(pattern, at);
    }
    matched =
        matched || InRange(c, low, high) || (fold != nullptr && InRange(fold(c), fold(low), fold(high)));
  }
  return {};
}

}  // namespace

bool MatchesGlob(std::string_view pattern, std::string_view name, CharFold fold) {
  std::size_t p = 0;
  std::size_t n = 0;
  // Where the last `*` let the match resume: its end in the pattern, and the
  // name's position it has swallowed up to.
  std::size_t starPattern = std::string_view::npos;
  std::size_t starName = 0;
  while (n < name.size()) {
    std::size_t nextName = n;
    const char32_t c = NextChar(name, nextName);
    bool step = false;
    if (p < pattern.size()) {
      if (pattern[p] == '*') {
        while (p < pattern.size() && pattern[p] == '*') ++p;
        starPattern = p;
        starName = n;
        continue;
      }
      if (pattern[p] == '?') {
        ++p;
        step = true;
      } else {
        const BracketMatch bracket = pattern[p] == '[' ? MatchBracket(pattern, p, c, fold) : BracketMatch{};
        if (bracket.Valid) {
          step = bracket.Matched;
          if (step) p = bracket.End;
        } else {
          std::size_t nextPattern = p;
          if (pattern[p] == '\\' && p + 1 < pattern.size()) ++nextPattern;
          step = FoldedBy(fold, NextChar(pattern, nextPattern)) == FoldedBy(fold, c);
          if (step) p = nextPattern;
        }
      }
    }
    if (step) {
      n = nextName;
      continue;
    }
    if (starPattern == std::string_view::npos) return false;
    // Let the last `*` swallow one more character and try again from there.
    p = starPattern;
    NextChar(name, starName);
    n = starName;
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool NameSelected(std::string_view name, const std::vector<std::string>& includes,
                  const std::vector<std::string>& excludes, CharFold fold) {
  bool included = includes.empty();
  for (const std::string& glob : includes) included = included || MatchesGlob(glob, name, fold);
  if (!included) return false;
  for (const std::string& glob : excludes) {
    if (MatchesGlob(glob, name, fold)) return false;
  }
  return true;
}

}  // namespace glyphwright::cli
