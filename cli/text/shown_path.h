// Path text for rows and messages: each shown text decodes to one path, and
// no tab or line break in a name can split a row.
#pragma once

#include <string>
#include <string_view>

namespace glyphwright::cli {

// POSIX, where a name may hold any byte but '/' and NUL: bytes below 0x20 and
// 0x7F as \xHH (lower-case hex), '\' as "\\", every other byte as it is, as
// faces show them.
// Windows, where '\' separates folders and no name holds a control character
// or '<': bytes below 0x20, 0x7F and '<' as <HH> (upper-case hex), every
// other byte as it is; '\' and '/' stay the separators they are.
std::string ShownPathText(std::string_view path);

}  // namespace glyphwright::cli
