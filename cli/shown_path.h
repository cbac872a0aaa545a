// Path text for rows and messages: control bytes made visible, so that a tab
// or a line break in a name cannot split a row.
#pragma once

#include <string>
#include <string_view>

namespace glyphwright::cli {

// Bytes below 0x20 and 0x7F as \xHH (upper case), every other byte as it is.
std::string ShownPathText(std::string_view path);

}  // namespace glyphwright::cli
