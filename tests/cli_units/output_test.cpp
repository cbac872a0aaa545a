// The output for other programs: JSON text and numbers, the options that
// choose an answer, and the progress line's figures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli_units_support.h"
#include "command_line.h"
#include "progress_line.h"
#include "row_format_json.h"

namespace glyphwright::cli {
namespace {

// Lengths one to six cover a last group of one, two and three bytes: "f" ends in two pad signs,
// "fo" in one, "foo" in none. The cases with a NUL pass an explicit length, because a string built
// from the bare literal would stop at the NUL.
TEST(Base64, TheVectorsOfRfc4648) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {std::string("\xFF\xFE\x00", 3), "//4A"},  // the last two digits of the alphabet, and a NUL
      {std::string("\x00", 1), "AA=="},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(Base64(bytes), text) << ::testing::PrintToString(bytes);
}

TEST(JsonData, TextWhenUtf8ElseBase64Bytes) {
  const std::pair<std::string, std::string> cases[] = {
      {"Arial", R"({"text":"Arial"})"},
      {"", R"({"text":""})"},
      {"a\"b\\c", R"({"text":"a\"b\\c"})"},
      {"tab\tline\nreturn\r", R"({"text":"tab\tline\nreturn\r"})"},
      {std::string("\x00\x01\x1F\x7F", 4), R"({"text":"\u0000\u0001\u001f)"
                                           "\x7F"
                                           R"("})"},
      {"\xC3\xA9t\xC3\xA9", "{\"text\":\"\xC3\xA9t\xC3\xA9\"}"},  // as it is, not as \u escapes
      {"\xC0\xF0\xE8\xE0\xEB", R"({"bytes":"wPDo4Os="})"},        // "Arial" in CP1251 Cyrillic
      {"a\"\xFF", R"({"bytes":"YSL/"})"},
  };
  for (const auto& [bytes, json] : cases) {
    std::string out;
    AppendJsonData(out, bytes);
    EXPECT_EQ(out, json) << ::testing::PrintToString(bytes);
  }
}

TEST(JsonRecord, FieldsInOrderNumbersExact) {
  TextBuffer rows;
  FontRecord record;
  record.Offset = (std::uint64_t{1} << 53) + 1;  // a double would round it
  record.CharsetByte = 204;
  record.Face = "MS Sans Serif";
  AppendJsonRecord(rows, JsonPathField("d/a.res"), record);
  record.CharsetByte = 5;  // no name
  record.Face = "\xFF";
  // The name and byte in the expected row follow the new value 0, not the record's CharsetByte,
  // which is still 5 and shows up just as "old".
  AppendJsonRewrittenRecord(rows, JsonPathField("\xFF.res"), record, 5, 0, true);
  // Both rows are in one buffer, so this also checks that each call appends and ends its row with
  // a newline.
  EXPECT_EQ(rows.View(),
            R"({"type":"record","path":{"text":"d/a.res"},"offset":9007199254740993,)"
            R"("face":{"text":"MS Sans Serif"},"charset":"RUSSIAN_CHARSET","byte":204})"
            "\n"
            R"({"type":"record","path":{"bytes":"/y5yZXM="},"offset":9007199254740993,)"
            R"("face":{"bytes":"/w=="},"charset":"ANSI_CHARSET","byte":0,"old":5,"new":0,"changed":true})"
            "\n");
  // The largest 64-bit unsigned value: a path through a signed integer or a double would change
  // its digits.
  EXPECT_EQ(JsonSummary().Flag("dry_run", false).Number("files", 18446744073709551615u).Line(),
            "{\"type\":\"summary\",\"dry_run\":false,\"files\":18446744073709551615}\n");
}

// The command line of scan or rewrite, as the program gets it.
class OutputOptions : public ::testing::Test {
 protected:
  // Words keeps what earlier calls added, so a test that parses more than once must empty it
  // first. The arguments are copied into a member, so the array given to the parser outlives this
  // call.
  ParsedCommandLine Parse(const std::vector<std::string>& words) {
    for (const std::string& word : words) Words.Add(word);
    std::vector<Argument> arguments;
    for (const Argument* argument : Words.All()) arguments.push_back(*argument);
    Arguments = arguments;
    return ParseCommandLine(Arguments);
  }
  testing::Operands Words;
  std::vector<Argument> Arguments;
};

TEST_F(OutputOptions, AnswersAndStyles) {
  // Short options share one dash, a charset may be a name in lower case or a hex number (0xCC is
  // 204), and a value may follow a space or an equals sign. The parser itself gets A\x5cB and
  // turns the escape into a single backslash.
  const ParsedCommandLine count = Parse({"scan", "-cZ", "--include-zero", "--charset", "ansi_charset",
                                         "--charset=0xCC", "--face", "A\\x5cB", "f"});
  ASSERT_EQ(count.Error, "");
  EXPECT_EQ(count.Command.Answer, ScanAnswer::Count);
  EXPECT_TRUE(count.Command.IncludeZero);
  EXPECT_TRUE(count.Command.Style.NullAfterPath);
  EXPECT_FALSE(count.Command.NullSeparated);
  // Stops the test here on a wrong count, since the next lines index both elements.
  ASSERT_EQ(count.Command.Charsets.size(), 2u);
  EXPECT_TRUE(count.Command.Charsets[0].Selects(0));
  EXPECT_FALSE(count.Command.Charsets[0].Selects(204));
  EXPECT_TRUE(count.Command.Charsets[1].Selects(204));
  EXPECT_EQ(count.Command.Faces, std::vector<std::string>{"A\\B"});
}

// Two separate settings: these options set NullSeparated, while -Z and --null set NullAfterPath.
// Each half checks that the other setting stays off.
TEST_F(OutputOptions, ListSeparatorIsDashZeroOrNullList) {
  for (const char* option : {"-0", "--null-list"}) {
    // Without this the second pass would parse the first pass's words as well.
    Words = {};
    const ParsedCommandLine parsed = Parse({"scan", option, "--files-from", "-"});
    ASSERT_EQ(parsed.Error, "") << option;
    EXPECT_TRUE(parsed.Command.NullSeparated) << option;
    EXPECT_FALSE(parsed.Command.Style.NullAfterPath) << option;
  }
  Words = {};
  const ParsedCommandLine null = Parse({"scan", "--null", "-l", "f"});
  ASSERT_EQ(null.Error, "");
  EXPECT_TRUE(null.Command.Style.NullAfterPath);
  EXPECT_FALSE(null.Command.NullSeparated);
  EXPECT_EQ(null.Command.Answer, ScanAnswer::FilesWith);
}

// Only the presence of an error is checked, not its text, so a new case needs to be valid in
// everything but the fault it is there for; otherwise it passes for the wrong reason.
TEST_F(OutputOptions, CombinationsThatMeanNothingAreUsageErrors) {
  const std::vector<std::vector<std::string>> cases = {
      {"scan", "-c", "-l", "f"},
      {"scan", "-l", "-L", "f"},
      {"scan", "--include-zero", "f"},
      {"scan", "-l", "--include-zero", "f"},
      {"scan", "--json", "-c", "f"},
      {"scan", "--json", "-L", "f"},
      {"scan", "--json", "-Z", "f"},
      {"rewrite", "--json", "--null", "--from", "ALL", "--to", "0", "f"},
      {"scan", "--charset", "NO_SUCH", "f"},
      {"scan", "--charset", "256", "f"},
      {"rewrite", "--charset", "0", "--from", "ALL", "--to", "0", "f"},
      {"rewrite", "-c", "--from", "ALL", "--to", "0", "f"},
      {"rewrite", "-l", "--from", "ALL", "--to", "0", "f"},
      {"scan", "--json=1", "f"},
  };
  for (const std::vector<std::string>& words : cases) {
    Words = {};
    EXPECT_NE(Parse(words).Error, "") << ::testing::PrintToString(words);
  }
}

// The cases fill Progress by position: files done, files listed, whether the list is complete,
// bytes done, and total bytes, with 0 for a size not known.
struct ProgressCase {
  RunProgress Progress;
  std::uint64_t Milliseconds;
  const char* Text;
};

// Time left is the time spent times the part to go over the part done: 70 s at a tenth gives 70 *
// 9 = 630 s, shown as 10:30. With nothing done that ratio has no value, hence no time. The speed
// is shown in whole MiB/s: 5 MiB in 2 s reads 2, and 1 MiB in 60 s reads 0.
TEST(ProgressText, PartDoneAndTimeLeftOnceTheSizeIsKnown) {
  constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
  const ProgressCase cases[] = {
      // The walk still going: no part, no time.
      {{3, 10, false, 5 * kMiB, 0}, 1000, "glyphwright-cli: 3/10+ files, 5.0 MiB, 5 MiB/s"},
      // Every input listed: by files. 3 of 12 in 2 s: 6 s left.
      {{3, 12, true, 5 * kMiB, 0}, 2000, "glyphwright-cli: 3/12 files, 5.0 MiB, 2 MiB/s, 25%, 0:06 left"},
      // Nothing done yet: the part, but no time.
      {{0, 12, true, 0, 0}, 500, "glyphwright-cli: 0/12 files, 0.0 MiB, 0 MiB/s, 0%"},
      // One file of known size: by bytes. A tenth in 1 min 10 s: 10 min 30 s left.
      {{0, 1, true, 100 * kMiB, 1000 * kMiB},
       70000,
       "glyphwright-cli: 0/1 files, 100.0 MiB, 1 MiB/s, 10%, 10:30 left"},
      // Past an hour: H:MM:SS. 1% in 60 s: 99 min left.
      {{0, 1, true, kMiB, 100 * kMiB},
       60000,
       "glyphwright-cli: 0/1 files, 1.0 MiB, 0 MiB/s, 1%, 1:39:00 left"},
      // One file that tells no size (standard input): no part.
      {{0, 1, true, 2 * kMiB, 0}, 1000, "glyphwright-cli: 0/1 files, 2.0 MiB, 2 MiB/s"},
  };
  for (const ProgressCase& c : cases) EXPECT_EQ(ProgressText(c.Progress, c.Milliseconds), c.Text);
}

}  // namespace
}  // namespace glyphwright::cli
