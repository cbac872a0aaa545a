// Text in JSON: strings, and bytes that may not be UTF-8 as {"text":...} or
// {"bytes":<base64>}, so that every byte reads back.
#pragma once

#include <string>
#include <string_view>

namespace glyphwright::cli {

// RFC 4648 base64, with padding.
std::string Base64(std::string_view bytes);

// A JSON string literal, quotes included: '"', '\' and bytes below 0x20
// escaped, every other byte as it is. The bytes must be UTF-8.
void AppendJsonString(std::string& out, std::string_view utf8);

// {"text":"..."} or {"bytes":"..."}.
void AppendJsonData(std::string& out, std::string_view bytes);

}  // namespace glyphwright::cli
