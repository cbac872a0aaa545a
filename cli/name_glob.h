// Shell patterns on a file's name, for --include and --exclude: `*`, `?`,
// `[...]` (with `!` or `^`, ranges and [:classes:]) and `\` quoting, as
// fnmatch(3) without FNM_PATHNAME or FNM_PERIOD, the same on every platform.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace glyphwright::cli {

// UTF-8 sequences count as one character each; any other byte counts alone.
// Matching is by code point, case-sensitive.
bool MatchesGlob(std::string_view pattern, std::string_view name);

// Whether a walked file with this name is taken: it matches one of the
// includes (or there are none) and none of the excludes.
bool NameSelected(std::string_view name, const std::vector<std::string>& includes,
                  const std::vector<std::string>& excludes);

}  // namespace glyphwright::cli
