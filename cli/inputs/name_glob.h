// Shell patterns on a file's name, for --include and --exclude: `*`, `?`,
// `[...]` (with `!` or `^`, ranges and [:classes:]) and `\` quoting, as
// fnmatch(3) without FNM_PATHNAME or FNM_PERIOD, the same on every platform.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace glyphwright::cli {

// A character's case-folded form, for names that ignore letter case.
using CharFold = char32_t (*)(char32_t c);

// UTF-8 sequences count as one character each; any other byte counts alone.
// Matching is by code point; with a fold, by folded code point (a range
// matches a character whose folded form lies between the folded ends).
bool MatchesGlob(std::string_view pattern, std::string_view name, CharFold fold = nullptr);

// Whether a walked entry with this name is taken: it matches one of the
// includes (or there are none) and none of the excludes.
bool NameSelected(std::string_view name, const std::vector<std::string>& includes,
                  const std::vector<std::string>& excludes, CharFold fold = nullptr);

}  // namespace glyphwright::cli
