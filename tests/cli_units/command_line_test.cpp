// The command lines the companion takes and those it refuses, as its --help,
// man page and README give them: an option that takes a value takes the next
// argument whatever it is (a value spelt as an option too), or the text after
// '='; options repeat only where the documents say so.
#include "command_line.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "cli_units_support.h"

namespace glyphwright::cli {
namespace {

struct CommandLineCase {
  std::vector<std::string> Words;
  // What was taken, as Described gives it; empty: a usage error.
  std::string Taken;
};

void PrintTo(const CommandLineCase& c, std::ostream* out) {
  for (const std::string& word : c.Words) *out << "'" << word << "' ";
}

// The parts of a command line the cases look at, in one line.
std::string Described(const CommandLine& command) {
  const char* kinds[] = {"help", "version", "scan", "rewrite", "undo"};
  std::string text = kinds[static_cast<int>(command.Kind)];
  if (command.Kind == CommandKind::Rewrite) {
    text +=
        " from=" + (command.Choice.EveryCharset ? std::string("ALL") : std::to_string(command.Choice.From));
    text += " to=" + std::to_string(command.Choice.To);
  }
  for (const CharsetChoice& charset : command.Charsets)
    text += " charset=" + (charset.EveryCharset ? std::string("ALL") : std::to_string(charset.From));
  for (const std::string& face : command.Faces) text += " face=" + face;
  for (const std::string& face : command.SkippedFaces) text += " skip-face=" + face;
  if (command.DryRun) text += " dry-run";
  if (command.Recursive) text += " -r";
  for (const std::string& glob : command.Includes) text += " include=" + glob;
  for (const std::string& glob : command.Excludes) text += " exclude=" + glob;
  for (const std::string& glob : command.ExcludedFolders) text += " exclude-dir=" + glob;
  if (command.Threads != 0) text += " threads=" + std::to_string(command.Threads);
  if (command.Log != nullptr) text += " log=" + command.Log->Text;
  for (const Argument* file : command.Files) text += " file=" + file->Text;
  return text;
}

const CommandLineCase kCases[] = {
    // A value spelt as an option is the value; the option after it counts as itself.
    {{"rewrite", "--dry-run", "--face", "--from", "--from", "ALL", "--to", "1", "f.bin"},
     "rewrite from=ALL to=1 face=--from dry-run file=f.bin"},
    {{"rewrite", "--dry-run", "--face=--from", "--from", "ALL", "--to", "1", "f.bin"},
     "rewrite from=ALL to=1 face=--from dry-run file=f.bin"},
    {{"rewrite", "--from", "ALL", "--to", "1", "--skip-face", "--to", "f.bin"},
     "rewrite from=ALL to=1 skip-face=--to file=f.bin"},
    {{"rewrite", "--dry-run", "--face", "--from", "--to", "1", "f.bin"}, ""},  // its --from is a face
    {{"scan", "--face", "--charset", "ALL", "f.bin"}, "scan face=--charset file=ALL file=f.bin"},
    {{"scan", "--face", "-r", "f.bin"}, "scan face=-r file=f.bin"},
    {{"scan", "--face=", "f.bin"}, "scan face= file=f.bin"},
    {{"scan", "--face", "A\\x5cB", "--skip-face", "\\\\", "f.bin"}, "scan face=A\\B skip-face=\\ file=f.bin"},
    // Operands: '-' is standard input, '--' ends the options.
    {{"scan", "-"}, "scan file=-"},
    {{"scan", "--", "-f.bin", "--face"}, "scan file=-f.bin file=--face"},
    {{"rewrite", "--from", "0xcC", "--to", "255", "-"}, ""},  // standard input is scan's only
    // Charsets: names in any letter case, bytes in decimal or 0xHH; ALL not for --to.
    {{"rewrite", "--from=russian_charset", "--to", "0XA1", "f"}, "rewrite from=204 to=161 file=f"},
    {{"rewrite", "--from", "0xcC", "--to", "Ansi_Charset", "f"}, "rewrite from=204 to=0 file=f"},
    {{"rewrite", "--from", "ALL", "--to", "ALL", "f"}, ""},
    {{"rewrite", "--from", "256", "--to", "0", "f"}, ""},
    {{"scan", "--charset", "ALL", "--charset=5", "f"}, "scan charset=ALL charset=5 file=f"},
    // Repeatable options, and those given twice that the documents give once.
    {{"scan", "--face", "A", "--face", "B", "--skip-face", "C", "--skip-face", "D", "f"},
     "scan face=A face=B skip-face=C skip-face=D file=f"},
    {{"scan", "--charset", "0", "--charset", "RUSSIAN_CHARSET", "f"}, "scan charset=0 charset=204 file=f"},
    {{"scan", "-r", "--include", "*.bin", "--include=*.dat", "--exclude", "a*", "--exclude-dir", "x",
      "--exclude-dir", "y", "d"},
     "scan -r include=*.bin include=*.dat exclude=a* exclude-dir=x exclude-dir=y file=d"},
    {{"rewrite", "--from", "ALL", "--from", "0", "--to", "1", "f"}, ""},
    {{"rewrite", "--from=ALL", "--to", "1", "--to=2", "f"}, ""},
    {{"scan", "-c", "-l", "f"}, ""},
    {{"scan", "-l", "-q", "f"}, ""},
    // Missing values, at the end or before nothing but operands.
    {{"rewrite", "--from", "ALL", "f", "--to"}, ""},
    {{"rewrite", "--from", "ALL", "--to", "1", "--face"}, ""},
    {{"scan", "--charset"}, ""},
    {{"scan", "-j"}, ""},
    {{"scan", "-r", "--exclude-dir"}, ""},
    {{"scan", "--files-from"}, ""},
    {{"scan", "-E", "f"}, ""},  // its value is f, no code page
    {{"rewrite", "--from", "ALL", "--to", "1", "--undo-log"}, ""},
    {{"rewrite", "--from", "ALL", "--to", "1", "f"}, "rewrite from=ALL to=1 file=f"},
    {{"rewrite", "--from", "ALL", "f"}, ""},
    {{"rewrite", "--to", "1", "f"}, ""},
    {{"scan"}, ""},
    {{"scan", "-r"}, "scan -r"},
    {{"undo"}, ""},
    {{"undo", "a.log", "b.log"}, ""},
    {{"undo", "--dry-run", "a.log"}, "undo dry-run log=a.log"},
    {{"undo", "a.log"}, "undo log=a.log"},
    // Unknown options and commands.
    {{"scan", "--bogus", "f"}, ""},
    {{"scan", "-x", "f"}, ""},
    {{"frobnicate", "f"}, ""},
    {{}, ""},
    // Options of another command.
    {{"scan", "--from", "ALL", "f"}, ""},
    {{"scan", "--to", "1", "f"}, ""},
    {{"scan", "--dry-run", "f"}, ""},
    {{"scan", "--changed", "f"}, ""},
    {{"scan", "--undo-log", "l", "f"}, ""},
    {{"rewrite", "--charset", "0", "--from", "ALL", "--to", "1", "f"}, ""},
    {{"rewrite", "-l", "--from", "ALL", "--to", "1", "f"}, ""},
    {{"rewrite", "-c", "--from", "ALL", "--to", "1", "f"}, ""},
    {{"rewrite", "-q", "--from", "ALL", "--to", "1", "f"}, ""},
    {{"undo", "-r", "a.log"}, ""},
    {{"undo", "--from", "ALL", "a.log"}, ""},
    {{"undo", "--json", "a.log"}, ""},
    // What the walk's steering and the answers need.
    {{"scan", "--include", "*.bin", "d"}, ""},
    {{"scan", "--max-depth", "1", "d"}, ""},
    {{"scan", "-r", "--max-depth", "-1", "d"}, ""},
    {{"scan", "--include-zero", "f"}, ""},
    {{"scan", "--json", "-c", "f"}, ""},
    {{"scan", "--files-from", "-", "-"}, ""},
    {{"rewrite", "--undo-log", "-", "--from", "ALL", "--to", "1", "f"}, ""},
    {{"scan", "--threads=3", "f"}, "scan threads=3 file=f"},
    // Help and the version.
    {{"--help"}, "help"},
    {{"-h"}, "help"},
    {{"--version"}, "version"},
    {{"scan", "--help"}, "help"},
};

class CommandLineTable : public ::testing::TestWithParam<CommandLineCase> {};

TEST_P(CommandLineTable, TakesOrRefusesAsDocumented) {
  testing::Operands words;
  for (const std::string& word : GetParam().Words) words.Add(word);
  std::vector<Argument> arguments;
  for (const Argument* argument : words.All()) arguments.push_back(*argument);
  const ParsedCommandLine parsed = ParseCommandLine(arguments);
  if (GetParam().Taken.empty()) {
    EXPECT_NE(parsed.Error, "") << "taken as: " << Described(parsed.Command);
  } else {
    EXPECT_EQ(parsed.Error, "");
    EXPECT_EQ(Described(parsed.Command), GetParam().Taken);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, CommandLineTable, ::testing::ValuesIn(kCases));

}  // namespace
}  // namespace glyphwright::cli
