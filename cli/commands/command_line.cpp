#include "command_line.h"

#include <algorithm>
#include <deque>
#include <memory>
#include <optional>
#include <string_view>

#include "decimal.h"
#include "escaped_text.h"
#include "hex_digits.h"

namespace glyphwright::cli {
namespace {

constexpr std::string_view kEndOfOptions = "--";
constexpr std::size_t kMaxThreads = 1024;
constexpr std::string_view kHexPrefix = "0x";

enum class Scope { Any, Scan, Rewrite, RewriteAndUndo };

// The commands by name: read from the command line, and named in its messages.
struct CommandEntry {
  std::string_view Name;
  CommandKind Kind;
};
constexpr CommandEntry kCommands[] = {
    {"scan", CommandKind::Scan}, {"rewrite", CommandKind::Rewrite}, {"undo", CommandKind::Undo}};

// What an option sets; Value is the option's argument, for those that take one.
using OptionAction = bool (*)(CommandLine& command, const Argument* value, std::string& error);

struct OptionEntry {
  std::string_view Long;
  char Short;  // 0: none
  bool TakesValue;
  Scope Where;
  OptionAction Apply;
};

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

// A charset name in any case, a decimal byte or 0xHH; "ALL" only where allowed.
std::optional<CharsetChoice> ParseCharset(std::string_view text, bool allowAll) {
  for (std::size_t i = 0; i < kCharsetEntryCount; ++i) {
    if (!SameNameIgnoringCase(text, CharsetTable[i].Name)) continue;
    if (i == kAllCharsetsIndex) return allowAll ? std::optional(CharsetChoice{}) : std::nullopt;
    return CharsetChoice{false, CharsetTable[i].Value, CharsetTable[i].Value};
  }
  const std::optional<std::uint8_t> byte =
      text.size() > kHexPrefix.size() && SameNameIgnoringCase(text.substr(0, kHexPrefix.size()), kHexPrefix)
          ? ParseHexByte(text.substr(kHexPrefix.size()))
          : ParseDecimal<std::uint8_t>(text);
  if (!byte) return std::nullopt;
  return CharsetChoice{false, *byte, *byte};
}

bool SetFrom(CommandLine& command, const Argument* value, std::string& error) {
  const std::optional<CharsetChoice> from = ParseCharset(value->Text, true);
  if (!from) {
    error = "--from: not a charset name or byte: '" + value->Text + "'";
    return false;
  }
  command.Choice.EveryCharset = from->EveryCharset;
  command.Choice.From = from->From;
  ++command.FromsGiven;
  return true;
}

bool SetTo(CommandLine& command, const Argument* value, std::string& error) {
  const std::optional<CharsetChoice> to = ParseCharset(value->Text, false);
  if (!to) {
    error = "--to: not one charset name or byte: '" + value->Text + "'";
    return false;
  }
  command.Choice.To = to->To;
  ++command.TosGiven;
  return true;
}

bool AddFace(std::vector<std::string>& faces, std::string_view option, const Argument* value,
             std::string& error) {
  std::optional<std::string> face = UnescapedText(value->Text, kFaceEscapes, UnescapedBytes::Taken);
  if (!face) {
    error = std::string(option) + ": only \\\\ and \\xHH escapes are known: '" + value->Text + "'";
    return false;
  }
  faces.push_back(std::move(*face));
  return true;
}

bool SetThreads(CommandLine& command, const Argument* value, std::string& error) {
  const std::optional<std::size_t> threads = ParseDecimal<std::size_t>(value->Text, 1, kMaxThreads);
  if (!threads) {
    error = "--threads: not a number from 1 to " + std::to_string(kMaxThreads) + ": '" + value->Text + "'";
    return false;
  }
  command.Threads = *threads;
  return true;
}

bool SetMaxDepth(CommandLine& command, const Argument* value, std::string& error) {
  // Every depth but the one that stands for none.
  const std::optional<std::size_t> depth = ParseDecimal<std::size_t>(value->Text, 0, kUnlimitedDepth - 1);
  if (!depth) {
    error = "--max-depth: not a number of folder levels: '" + value->Text + "'";
    return false;
  }
  command.MaxDepth = *depth;
  return true;
}

// Every option, with the commands that take it.
const OptionEntry kOptions[] = {
    {"threads", 'j', true, Scope::Any, SetThreads},
    {"recursive", 'r', false, Scope::Any,
     [](CommandLine& c, const Argument*, std::string&) { return c.Recursive = true; }},
    {"with-filename", 'H', false, Scope::Any,
     [](CommandLine& c, const Argument*, std::string&) {
       c.Names = FileNames::Always;
       return true;
     }},
    {"no-filename", 0, false, Scope::Any,
     [](CommandLine& c, const Argument*, std::string&) {
       c.Names = FileNames::Never;
       return true;
     }},
    {"files-from", 0, true, Scope::Any,
     [](CommandLine& c, const Argument* v, std::string& e) {
       if (c.FilesFrom != nullptr) e = "--files-from is given twice";
       c.FilesFrom = v;
       return e.empty();
     }},
    {"null-list", '0', false, Scope::Any,
     [](CommandLine& c, const Argument*, std::string&) { return c.NullSeparated = true; }},
    {"include", 0, true, Scope::Any,
     [](CommandLine& c, const Argument* v, std::string&) {
       c.Includes.push_back(v->Text);
       return true;
     }},
    {"exclude", 0, true, Scope::Any,
     [](CommandLine& c, const Argument* v, std::string&) {
       c.Excludes.push_back(v->Text);
       return true;
     }},
    // The walk's steering.
    {"exclude-dir", 0, true, Scope::Any,
     [](CommandLine& c, const Argument* v, std::string&) {
       c.ExcludedFolders.push_back(v->Text);
       return true;
     }},
    {"max-depth", 0, true, Scope::Any, SetMaxDepth},
    {"from", 0, true, Scope::Rewrite, SetFrom},
    {"to", 0, true, Scope::Rewrite, SetTo},
    {"dry-run", 0, false, Scope::RewriteAndUndo,
     [](CommandLine& c, const Argument*, std::string&) { return c.DryRun = true; }},
    {"changed", 0, false, Scope::Rewrite,
     [](CommandLine& c, const Argument*, std::string&) { return c.ChangedOnly = true; }},
    {"face", 0, true, Scope::Any,
     [](CommandLine& c, const Argument* v, std::string& e) { return AddFace(c.Faces, "--face", v, e); }},
    {"skip-face", 0, true, Scope::Any,
     [](CommandLine& c, const Argument* v, std::string& e) {
       return AddFace(c.SkippedFaces, "--skip-face", v, e);
     }},
    {"undo-log", 0, true, Scope::Rewrite,
     [](CommandLine& c, const Argument* v, std::string&) {
       c.UndoLogPath = v;
       return true;
     }},
};

bool AddCharset(CommandLine& command, const Argument* value, std::string& error) {
  const std::optional<CharsetChoice> charset = ParseCharset(value->Text, true);
  if (!charset) {
    error = "--charset: not a charset name or byte: '" + value->Text + "'";
    return false;
  }
  command.Charsets.push_back(*charset);
  return true;
}

bool SetAnswer(CommandLine& command, ScanAnswer answer, std::string& error) {
  if (command.Answer != ScanAnswer::Rows && command.Answer != answer)
    error = "--count, --files-with-records, --files-without-records and --quiet do not go together";
  command.Answer = answer;
  return error.empty();
}

// What scan selects and answers, and how the output is written.
const OptionEntry kOutputOptions[] = {
    {"charset", 0, true, Scope::Scan, AddCharset},
    {"count", 'c', false, Scope::Scan,
     [](CommandLine& c, const Argument*, std::string& e) { return SetAnswer(c, ScanAnswer::Count, e); }},
    {"include-zero", 0, false, Scope::Scan,
     [](CommandLine& c, const Argument*, std::string&) { return c.IncludeZero = true; }},
    {"files-with-records", 'l', false, Scope::Scan,
     [](CommandLine& c, const Argument*, std::string& e) { return SetAnswer(c, ScanAnswer::FilesWith, e); }},
    {"files-without-records", 'L', false, Scope::Scan,
     [](CommandLine& c, const Argument*, std::string& e) {
       return SetAnswer(c, ScanAnswer::FilesWithout, e);
     }},
    {"quiet", 'q', false, Scope::Scan,
     [](CommandLine& c, const Argument*, std::string& e) { return SetAnswer(c, ScanAnswer::Quiet, e); }},
    {"null", 'Z', false, Scope::Any,
     [](CommandLine& c, const Argument*, std::string&) { return c.Style.NullAfterPath = true; }},
    {"json", 0, false, Scope::Any,
     [](CommandLine& c, const Argument*, std::string&) { return c.Style.Json = true; }},
    {"encoding", 'E', true, Scope::Any,
     [](CommandLine& c, const Argument* v, std::string& e) {
       return ParseFaceEncoding(v->Text, c.Encoding, e);
     }},
};

const std::span<const OptionEntry> kOptionTables[] = {kOptions, kOutputOptions};

// The output options that exclude each other.
void CheckOutput(const CommandLine& command, std::string& error) {
  if (command.IncludeZero && command.Answer != ScanAnswer::Count) {
    error = "--include-zero goes with --count only";
  } else if (command.Style.Json && command.Answer != ScanAnswer::Rows) {
    error =
        "--json prints records: not with --count, --files-with-records, --files-without-records or --quiet";
  } else if (command.Style.Json && command.Style.NullAfterPath) {
    error = "--json and --null do not go together";
  }
}

bool IsHelp(std::string_view text) {
  return text == "--help" || text == "-h";
}

// Reads the options and operands after the command's name.
class OptionReader {
 public:
  OptionReader(std::span<const Argument> arguments, CommandLine& command, std::string& error,
               std::deque<Argument>& inlineValues)
      : Arguments(arguments), Command(command), Error(error), Inline(inlineValues) {}

  void ReadAll() {
    bool optionsEnded = false;
    std::vector<const Argument*>& operands = Command.Kind == CommandKind::Undo ? UndoOperands : Command.Files;
    for (Index = 1; Index < Arguments.size() && Error.empty(); ++Index) {
      const std::string_view text = Arguments[Index].Text;
      if (optionsEnded || text.size() < 2 || text[0] != '-') {
        operands.push_back(&Arguments[Index]);
      } else if (text == kEndOfOptions) {
        optionsEnded = true;
      } else if (text.starts_with("--")) {
        ReadLong(text.substr(2));
      } else {
        ReadShorts(text.substr(1));
      }
    }
  }

  bool HelpAsked = false;
  std::vector<const Argument*> UndoOperands;

 private:
  bool Allowed(const OptionEntry& entry) const {
    switch (entry.Where) {
      case Scope::Any:
        return Command.Kind != CommandKind::Undo;
      case Scope::Scan:
        return Command.Kind == CommandKind::Scan;
      case Scope::Rewrite:
        return Command.Kind == CommandKind::Rewrite;
      case Scope::RewriteAndUndo:
        return Command.Kind == CommandKind::Rewrite || Command.Kind == CommandKind::Undo;
    }
    return false;
  }

  // The value after an option: the rest of the argument, or the next one.
  const Argument* NextValue(std::string_view option) {
    if (Index + 1 >= Arguments.size()) {
      Error = std::string(option) + " needs a value";
      return nullptr;
    }
    return &Arguments[++Index];
  }

  void Apply(const OptionEntry& entry, const Argument* value) {
    if (value != nullptr) entry.Apply(Command, value, Error);
  }

  void ReadLong(std::string_view body) {
    if (body == "help") {
      HelpAsked = true;
      return;
    }
    const std::size_t equals = body.find('=');
    const std::string_view name = body.substr(0, equals);
    const OptionEntry* other = nullptr;
    for (const std::span<const OptionEntry> table : kOptionTables) {
      for (const OptionEntry& entry : table) {
        if (entry.Long != name) continue;
        if (Allowed(entry)) return ApplyLong(entry, body, equals);
        other = &entry;
      }
    }
    Unknown(std::string("--").append(name), other);
  }

  // An option of no command, or of another than this one: which, so that the user finds it.
  void Unknown(const std::string& option, const OptionEntry* other) {
    if (other == nullptr) {
      Error = "unknown option '" + option + "'";
      return;
    }
    const char* owners = "";
    switch (other->Where) {
      case Scope::Any:
        owners = "scan and rewrite";
        break;
      case Scope::Scan:
        owners = "scan";
        break;
      case Scope::Rewrite:
        owners = "rewrite";
        break;
      case Scope::RewriteAndUndo:
        owners = "rewrite and undo";
        break;
    }
    Error = "'" + option + "' is an option of " + owners + ", not of " + std::string(CommandName());
  }

  std::string_view CommandName() const {
    for (const CommandEntry& entry : kCommands)
      if (entry.Kind == Command.Kind) return entry.Name;
    return "this command";
  }

  void ApplyLong(const OptionEntry& entry, std::string_view body, std::size_t equals) {
    const std::string option = std::string("--").append(body.substr(0, equals));
    if (!entry.TakesValue) {
      if (equals != std::string_view::npos) Error = option + " takes no value";
      Apply(entry, &Arguments[Index]);
    } else if (equals != std::string_view::npos) {
      // "--" and the name are ASCII, so the value starts at the same index in Raw.
      Inline.push_back({Arguments[Index].Raw + 2 + equals + 1, std::string(body.substr(equals + 1))});
      Apply(entry, &Inline.back());
    } else {
      Apply(entry, NextValue(option));
    }
  }

  // -rH0, -j4, -j 4.
  void ReadShorts(std::string_view letters) {
    for (std::size_t i = 0; i < letters.size() && Error.empty(); ++i) {
      if (letters[i] == 'h') {
        HelpAsked = true;
        continue;
      }
      const OptionEntry* found = nullptr;
      const OptionEntry* other = nullptr;
      for (const std::span<const OptionEntry> table : kOptionTables) {
        for (const OptionEntry& entry : table) {
          if (entry.Short != letters[i]) continue;
          (Allowed(entry) ? found : other) = &entry;
        }
      }
      if (found == nullptr) {
        Unknown(std::string("-").append(1, letters[i]), other);
        return;
      }
      if (!found->TakesValue) {
        Apply(*found, &Arguments[Index]);
      } else if (i + 1 < letters.size()) {
        Inline.push_back({Arguments[Index].Raw + 1 + i + 1, std::string(letters.substr(i + 1))});
        Apply(*found, &Inline.back());
        return;
      } else {
        Apply(*found, NextValue(std::string("-").append(1, letters[i])));
      }
    }
  }

  std::span<const Argument> Arguments;
  CommandLine& Command;
  std::string& Error;
  std::size_t Index = 0;
  std::deque<Argument>& Inline;
};

void CheckRewrite(CommandLine& command, bool fromGiven, bool toGiven, std::string& error) {
  if (!fromGiven) {
    error = "rewrite needs --from CHARSET";
  } else if (!toGiven) {
    error = "rewrite needs --to CHARSET";
  } else if (command.DryRun && command.UndoLogPath != nullptr) {
    error = "--undo-log has nothing to record in a dry run";
  } else if (command.UndoLogPath != nullptr && command.UndoLogPath->Text == "-") {
    error = "--undo-log needs a file: undo reads the log back, and standard output holds the rows";
  } else {
    for (const Argument* file : command.Files) {
      if (file->Text == "-") error = "rewrite cannot take standard input ('-'): it changes files in place";
    }
  }
}

// The inputs' options together: what to read, and how a walk is steered.
void CheckInputs(const CommandLine& command, std::string& error) {
  std::size_t standardInputs = command.FilesFrom != nullptr && command.FilesFrom->Text == "-" ? 1 : 0;
  for (const Argument* file : command.Files) standardInputs += file->Text == "-" ? 1u : 0u;
  const bool steered = !command.Includes.empty() || !command.Excludes.empty() ||
                       !command.ExcludedFolders.empty() || command.MaxDepth != kUnlimitedDepth;
  if (command.Files.empty() && command.FilesFrom == nullptr && !command.Recursive) {
    error = "no FILE given";
  } else if (standardInputs > 1) {
    error = "standard input ('-') can be read once: as a FILE or as the --files-from list, not both";
  } else if (steered && !command.Recursive) {
    error = "--include, --exclude, --exclude-dir and --max-depth steer a walk: give -r too";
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
  const auto named = std::find_if(std::begin(kCommands), std::end(kCommands),
                                  [name](const CommandEntry& entry) { return entry.Name == name; });
  if (named == std::end(kCommands)) {
    error = std::string("unknown command '").append(name) + "'";
    return parsed;
  }
  command.Kind = named->Kind;

  auto inlineValues = std::make_shared<std::deque<Argument>>();
  command.InlineValues = inlineValues;
  OptionReader reader(arguments, command, error, *inlineValues);
  reader.ReadAll();
  if (!error.empty()) return parsed;
  if (reader.HelpAsked) {
    parsed = ParsedCommandLine{};
    return parsed;
  }

  if (command.Kind == CommandKind::Undo) {
    if (reader.UndoOperands.size() != 1) {
      error = "undo takes one LOG";
    } else {
      command.Log = reader.UndoOperands.front();
    }
    return parsed;
  }
  if (command.Kind == CommandKind::Rewrite) {
    // Counted as the options were read: "--face --from" gives the face "--from", no option.
    if (command.FromsGiven > 1 || command.TosGiven > 1) {
      error = std::string(command.FromsGiven > 1 ? "--from" : "--to") + " is given twice";
      return parsed;
    }
    CheckRewrite(command, command.FromsGiven == 1, command.TosGiven == 1, error);
    if (!error.empty()) return parsed;
  }
  CheckInputs(command, error);
  if (!error.empty()) return parsed;
  CheckOutput(command, error);
  return parsed;
}

std::string UsageText() {
  std::string usage =
      "Usage:\n"
      "  glyphwright-cli scan [OPTION]... FILE...\n"
      "  glyphwright-cli rewrite --from CHARSET --to CHARSET [OPTION]... FILE...\n"
      "  glyphwright-cli undo [--dry-run] LOG\n"
      "  glyphwright-cli --help | -h | --version\n"
      "\n"
      "scan lists the font records of each FILE, one line each in ascending offset:\n"
      "  [PATH<TAB>]OFFSET<TAB>FACE<TAB>CHARSET\n"
      "FACE shows bytes 0x20 to 0x7E as they are, '\\' as '\\\\', any other byte as \\xHH;\n"
      "PATH shows bytes below 0x20 and 0x7F as \\xHH and '\\' as '\\\\' (on Windows, where\n"
      "'\\' separates folders: those bytes and '<' as <HH>). FILE '-' is standard input\n"
      "(scan only); a FILE that begins with '-' goes after '--'.\n"
      "      --charset CHARSET\n"
      "                         only records in CHARSET (repeatable: in any of them)\n"
      "      --face F           only records whose face is F (repeatable; F as scan\n"
      "                         prints it); on rewrite too\n"
      "      --skip-face F      leave out records whose face is F (repeatable); on\n"
      "                         rewrite too\n"
      "  -c, --count            per file with records: [PATH<TAB>]N, the records it has\n"
      "      --include-zero     with --count, the files with none too\n"
      "  -l, --files-with-records\n"
      "                         only the path of each file with a record, one a line;\n"
      "                         the file is read up to its first record\n"
      "  -L, --files-without-records\n"
      "                         only the path of each file without a record\n"
      "  -q, --quiet            print nothing; stop at the first selected record\n"
      "\n"
      "rewrite sets the charset byte of every chosen record to --to, in place: one\n"
      "byte per record, only where it differs, nothing else. It prints the rows as\n"
      "they stand afterwards and a summary on stderr. A file with nothing to change\n"
      "is never opened for writing.\n"
      "      --from CHARSET     the records to change: a charset, or ALL for every one\n"
      "      --to CHARSET       the charset they get\n"
      "      --changed          print only the changed rows:\n"
      "                         [PATH<TAB>]OFFSET<TAB>FACE<TAB>OLD<TAB>NEW\n"
      "      --dry-run          open the files read-only, print what would be done,\n"
      "                         write nothing; a file the rewrite could not write is\n"
      "                         reported the same way\n"
      "      --undo-log LOG     record every byte before it changes in LOG (a new file)\n"
      "\n"
      "undo puts back the old bytes recorded in LOG, each only where the file the log\n"
      "names still holds its record with the new byte.\n"
      "      --dry-run          write nothing, tell what would be restored\n"
      "\n"
      "Options of scan and rewrite:\n"
      "  -r, --recursive        every regular file under each folder FILE, depth\n"
      "                         first, in byte order of names; symlinks inside are\n"
      "                         not followed. No FILE and no LIST: the current\n"
      "                         folder, its paths without './'. On Windows a\n"
      "                         wildcard in FILE's last part walks the folder before\n"
      "                         it for names that match, as dir /s does\n"
      "  -H, --with-filename    start every row with its path and a tab\n"
      "      --no-filename      start no row with its path (default: paths when\n"
      "                         there is more than one FILE, a folder is walked, or\n"
      "                         --files-from is given)\n"
      "      --files-from LIST  also the paths in LIST, one a line ('-': standard\n"
      "                         input). A UTF-8 or UTF-16 LE byte-order mark tells a\n"
      "                         list from Windows, its lines ending in CRLF (on\n"
      "                         Windows CRLF always ends a line); an entry longer\n"
      "                         than the system's longest path, or a NUL in a list\n"
      "                         of lines, ends the list with an error\n"
      "  -0, --null-list        the paths in LIST end with NUL, not a line feed\n"
      "      --include GLOB     in a walk, only files whose name matches GLOB\n"
      "      --exclude GLOB     in a walk, skip files whose name matches GLOB\n"
      "      --exclude-dir GLOB in a walk, skip folders whose name matches GLOB\n"
      "      --max-depth N      in a walk, only files at most N folders below FILE\n"
      "                         (1: a folder's own files; 0: file operands alone).\n"
      "                         These four need -r and never filter a FILE itself;\n"
      "                         the GLOBs repeat, and ignore letter case on Windows\n"
      "  -Z, --null             end each printed path with NUL instead of a tab or a\n"
      "                         line feed, and print it raw, unescaped (for xargs -0)\n"
      "      --json             JSON Lines: one object per record, then a summary\n"
      "  -E, --encoding ENC     show and match faces as text of code page ENC: cpN,\n"
      "                         windows-N or N for 874, 932, 936, 949, 950, 1250 to\n"
      "                         1258 and 1361; auto: the one each record's charset\n"
      "                         implies. A byte it does not decode stays \\xHH\n"
      "  -j, --threads N        work with N threads (default: one per processor this\n"
      "                         process may use: its CPU affinity and cgroup quota)\n"
      "  -h, --help             show this help\n"
      "      --version          show the version\n"
      "\n"
      "CHARSET is a name, in any letter case (ALL: every record; not for --to), or a\n"
      "byte: 0 to 255, or 0xHH. The names:\n";
  // Each name with its byte, in two columns as the man page has them.
  constexpr std::size_t kNameColumn = 24;
  for (const CharsetEntry& entry : CharsetTable) {
    usage += "  ";
    usage += entry.Name;
    if (entry.Name != "ALL") {
      usage.append(kNameColumn - std::min(kNameColumn - 1, entry.Name.size()), ' ');
      usage += std::to_string(entry.Value);
    }
    usage += '\n';
  }
  usage +=
      "\n"
      "Exit status of scan, as grep's: 0 a record was selected (with -L: a file\n"
      "listed), 1 none was, 2 a file or the output failed (with -q a selected record\n"
      "still gives 0) or a usage error. Of rewrite and undo: 0 done; 1 a file could\n"
      "not be opened, read or written, or the output failed; 2 usage error. Both:\n"
      "128 + N interrupted by signal N (130 for Ctrl-C): a rewrite finishes the files\n"
      "begun and tells them, a second interrupt ends it at once.\n";
  return usage;
}

}  // namespace glyphwright::cli
