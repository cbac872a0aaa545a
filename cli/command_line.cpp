#include "command_line.h"

#include <optional>
#include <string_view>

#include "charset_table.h"

namespace glyphwright::cli {
namespace {

constexpr std::string_view kFromOption = "--from";
constexpr std::string_view kToOption = "--to";
constexpr std::string_view kDryRunOption = "--dry-run";
constexpr std::string_view kEndOfOptions = "--";

char AsciiUpper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  }
  return true;
}

// The table entry of a name in any letter case.
std::optional<std::size_t> CharsetEntryIndex(std::string_view name) {
  for (std::size_t i = 0; i < kCharsetEntryCount; ++i) {
    if (SameNameIgnoringCase(name, CharsetTable[i].Name)) return i;
  }
  return std::nullopt;
}

bool IsHelp(std::string_view text) {
  return text == "--help" || text == "-h";
}

// "--from NAME" or "--from=NAME"; advances past what it took.
std::optional<std::string_view> OptionValue(std::span<const Argument> arguments, std::size_t& i,
                                            std::string_view option, std::string& error) {
  std::string_view text = arguments[i].Text;
  if (text.size() > option.size() && text[option.size()] == '=') return text.substr(option.size() + 1);
  if (i + 1 >= arguments.size()) {
    error = std::string(option) + " needs a charset name";
    return std::nullopt;
  }
  return std::string_view(arguments[++i].Text);
}

bool IsOption(std::string_view text, std::string_view option) {
  return text == option ||
         (text.size() > option.size() && text.starts_with(option) && text[option.size()] == '=');
}

void ParseRewriteOption(std::span<const Argument> arguments, std::size_t& i, CommandLine& command,
                        std::string& error) {
  const std::string_view text = arguments[i].Text;
  if (text == kDryRunOption) {
    command.Mode = RewriteMode::DryRun;
    return;
  }
  const bool isFrom = IsOption(text, kFromOption);
  if (!isFrom && !IsOption(text, kToOption)) {
    error = "unknown option '" + std::string(text) + "'";
    return;
  }
  const std::string_view option = isFrom ? kFromOption : kToOption;
  int& index = isFrom ? command.FromIndex : command.ToIndex;
  const std::optional<std::string_view> name = OptionValue(arguments, i, option, error);
  if (!name) return;
  if (index != -1) {
    error = std::string(option) + " is given twice";
    return;
  }
  const std::optional<std::size_t> entry = CharsetEntryIndex(*name);
  if (!entry) {
    error = "unknown charset name '" + std::string(*name) + "'";
  } else if (isFrom) {
    index = static_cast<int>(*entry);
  } else if (*entry == kAllCharsetsIndex) {
    error = "--to takes one charset, not ALL";
  } else {
    index = static_cast<int>(*entry) - 1;  // the to box has no "ALL"
  }
}

}  // namespace

ParsedCommandLine ParseCommandLine(std::span<const Argument> arguments) {
  ParsedCommandLine parsed;
  CommandLine& command = parsed.Command;
  std::string& error = parsed.Error;
  if (arguments.empty()) {
    error = "no command given";
    return parsed;
  }
  const std::string_view name = arguments[0].Text;
  if (IsHelp(name)) return parsed;
  if (name == "--version") {
    command.Kind = CommandKind::Version;
    return parsed;
  }
  if (name == "scan") {
    command.Kind = CommandKind::Scan;
  } else if (name == "rewrite") {
    command.Kind = CommandKind::Rewrite;
  } else {
    error = "unknown command '" + std::string(name) + "'";
    return parsed;
  }

  bool optionsEnded = false;
  for (std::size_t i = 1; i < arguments.size() && error.empty(); ++i) {
    const std::string_view text = arguments[i].Text;
    if (optionsEnded || text.empty() || text[0] != '-' || text == "-") {
      command.Files.push_back(&arguments[i]);
    } else if (text == kEndOfOptions) {
      optionsEnded = true;
    } else if (IsHelp(text)) {
      command = CommandLine{};
      return parsed;
    } else if (command.Kind == CommandKind::Rewrite) {
      ParseRewriteOption(arguments, i, command, error);
    } else {
      error = "unknown option '" + std::string(text) + "'";
    }
  }
  if (!error.empty()) return parsed;
  if (command.Kind == CommandKind::Rewrite && command.FromIndex == -1) {
    error = "rewrite needs --from NAME";
  } else if (command.Kind == CommandKind::Rewrite && command.ToIndex == -1) {
    error = "rewrite needs --to NAME";
  } else if (command.Files.empty()) {
    error = "no FILE given";
  }
  return parsed;
}

std::string UsageText() {
  std::string usage =
      "Usage:\n"
      "  glyphwright-cli scan FILE...\n"
      "  glyphwright-cli rewrite --from NAME --to NAME [--dry-run] FILE...\n"
      "  glyphwright-cli --help | --version\n"
      "\n"
      "scan lists the font records of each FILE, one line each in ascending offset:\n"
      "  OFFSET<TAB>FACE<TAB>CHARSET\n"
      "With several FILEs each line starts with the file's path and a tab; a FILE that\n"
      "begins with '-' goes after '--'.\n"
      "FACE shows bytes 0x20 to 0x7E as they are, '\\' as '\\\\', any other byte as \\xHH.\n"
      "\n"
      "rewrite sets the charset byte of every record whose charset is --from (of every\n"
      "record with --from ALL) to --to, in place: one byte per record, nothing else.\n"
      "It prints the rows as they stand afterwards and a summary on stderr.\n"
      "  --dry-run  open the files read-only, print the rows as they would stand, write nothing\n"
      "\n"
      "Charset NAMEs, in any letter case (ALL only for --from):\n";
  for (const CharsetEntry& entry : CharsetTable) {
    usage += "  ";
    usage += entry.Name;
    usage += '\n';
  }
  usage +=
      "\n"
      "Exit status: 0 done; 1 a file could not be opened, read or written; 2 usage error.\n";
  return usage;
}

}  // namespace glyphwright::cli
