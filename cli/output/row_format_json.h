// The companion's JSON Lines: one object a line. Text that may not be UTF-8
// (paths, faces) goes as {"text":"..."} when its bytes are valid UTF-8, else
// as {"bytes":"<base64>"}, so that every byte reads back. Numbers are exact
// decimal integers, whatever their size.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "font_record.h"
#include "json_text.h"
#include "text_buffer.h"

namespace glyphwright::cli {

// ,"path":{...} for every object of one file.
std::string JsonPathField(std::string_view path);

// {"type":"record",...} of scan; pathField from JsonPathField.
void AppendJsonRecord(TextBuffer& rows, std::string_view pathField, const FontRecord& record);

// Of rewrite: the record as it stands afterwards, with its old and new byte.
void AppendJsonRewrittenRecord(TextBuffer& rows, std::string_view pathField, const FontRecord& record,
                               std::uint8_t old, std::uint8_t now, bool changed);

// The summary object's fields, in order: {"type":"summary","name":N,...}.
class JsonSummary {
 public:
  JsonSummary() : Text(R"({"type":"summary")") {}
  JsonSummary& Number(std::string_view name, std::uint64_t value);
  JsonSummary& Flag(std::string_view name, bool value);
  // The object and its line feed.
  std::string Line() const { return Text + "}\n"; }

 private:
  std::string Text;
};

}  // namespace glyphwright::cli
