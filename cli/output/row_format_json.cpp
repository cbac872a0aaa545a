/*
 * Builds each JSON object as one string by appending comma-led fields to an opened brace. Scan and
 * rewrite rows share a head that stays open until the caller adds its own fields, the brace and
 * the line feed, and only then does the whole line go to the row buffer.
 */
#include "row_format_json.h"

#include "charset_table.h"
#include "code_page.h"
#include "json_text.h"

namespace glyphwright::cli {
namespace {

// The leading comma needs a field before it; name is written unescaped, so it must hold nothing
// JSON would escape.
void AppendNumber(std::string& out, std::string_view name, std::uint64_t value) {
  out += ",\"";
  out += name;
  out += "\":";
  out += std::to_string(value);
}

// The fields every record object has, up to the charset byte's.
std::string RecordHead(std::string_view pathField, const FontRecord& record, std::uint8_t charset) {
  std::string line = R"({"type":"record")";
  line += pathField;
  AppendNumber(line, "offset", record.Offset);
  line += R"(,"face":)";
  AppendJsonData(line, record.Face);
  AppendJsonFaceText(line, record.Face, charset);
  line += R"(,"charset":)";
  const std::string_view name = CharsetName(charset);
  // An unknown charset still reads back from the number in "byte".
  if (name == kUnknownCharsetName) {
    line += "null";
  } else {
    AppendJsonString(line, name);
  }
  AppendNumber(line, "byte", charset);
  return line;
}

}  // namespace

std::string JsonPathField(std::string_view path) {
  std::string field = R"(,"path":)";
  AppendJsonData(field, path);
  return field;
}

void AppendJsonRecord(TextBuffer& rows, std::string_view pathField, const FontRecord& record) {
  std::string line = RecordHead(pathField, record, record.CharsetByte);
  line += "}\n";
  rows.Append(line);
}

void AppendJsonRewrittenRecord(TextBuffer& rows, std::string_view pathField, const FontRecord& record,
                               std::uint8_t old, std::uint8_t now, bool changed) {
  // Passing now, not record.CharsetByte, makes "byte" equal "new".
  std::string line = RecordHead(pathField, record, now);
  AppendNumber(line, "old", old);
  AppendNumber(line, "new", now);
  line += changed ? R"(,"changed":true})" : R"(,"changed":false})";
  line += '\n';
  rows.Append(line);
}

JsonSummary& JsonSummary::Number(std::string_view name, std::uint64_t value) {
  AppendNumber(Text, name, value);
  return *this;
}

// Returns itself so that calls chain; fields keep call order, and repeated names are not merged.
JsonSummary& JsonSummary::Flag(std::string_view name, bool value) {
  Text += ",\"";
  Text += name;
  Text += value ? "\":true" : "\":false";
  return *this;
}

}  // namespace glyphwright::cli
