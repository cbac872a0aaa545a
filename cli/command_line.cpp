/*
 * Turns the program's arguments into a filled CommandLine or an error text, and builds the usage
 * text. ParseCommandLine takes the command from the first argument; an OptionReader then walks the
 * others, finds each option in kOptions and runs its action, which writes into the CommandLine.
 * One error string is shared by all of them: empty means all is well, and reading stops once it is
 * filled. Rules that need the whole line, such as a missing --to or no file, are checked after the
 * reading. The result points into the caller's arguments, which must outlive it.
 */
#include "command_line.h"

#include <charconv>
#include <deque>
#include <memory>
#include <optional>
#include <string_view>

namespace glyphwright::cli {
namespace {

constexpr std::string_view kEndOfOptions = "--";
constexpr std::size_t kMaxThreads = 1024;
constexpr unsigned kMaxByte = 255;
constexpr int kHexBase = 16;
constexpr std::string_view kHexPrefix = "0x";

// Any covers scan and rewrite but not undo, for which Allowed refuses every entry.
enum class Scope { Any, Rewrite };

// What an option sets; Value is the option's argument, for those that take one.
using OptionAction = bool (*)(CommandLine& command, const Argument* value, std::string& error);

struct OptionEntry {
  std::string_view Long;
  // The digit '0' is a real short name here (-0 for --null) and differs from the value 0.
  char Short;  // 0: none
  bool TakesValue;
  Scope Where;
  OptionAction Apply;
};

// Bytes outside a to z come back unchanged, so non-ASCII text must match exactly, whatever the
// locale.
char AsciiUpper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
  // Besides ruling out prefixes, equal sizes keep b[i] in range below.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  }
  return true;
}

// Takes digits only: from_chars skips no spaces and accepts no sign for an unsigned value. Text
// left over, as in "12x", and a number too large for unsigned both give nullopt.
std::optional<unsigned> ParseUnsigned(std::string_view text, int base) {
  unsigned value = 0;
  if (text.empty()) return std::nullopt;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// A charset name in any case, a decimal byte or 0xHH; "ALL" only where allowed.
std::optional<CharsetChoice> ParseCharset(std::string_view text, bool allowAll) {
  // Names are tried before numbers, so a name in the table wins over any reading of the text as a
  // byte.
  for (std::size_t i = 0; i < kCharsetEntryCount; ++i) {
    if (!SameNameIgnoringCase(text, CharsetTable[i].Name)) continue;
    // Where ALL is not allowed the search ends here with a refusal.
    if (i == kAllCharsetsIndex) return allowAll ? std::optional(CharsetChoice{}) : std::nullopt;
    // The byte goes into both From and To, since this function does not know which one is wanted:
    // SetFrom reads the one, SetTo the other.
    return CharsetChoice{false, CharsetTable[i].Value, CharsetTable[i].Value};
  }
  std::optional<unsigned> value;
  // One or two hex digits must follow the prefix, in either case: 0xCC is 12 * 16 + 12 = 204. "0x"
  // alone and "0x100" fall to the decimal branch, where the x makes ParseUnsigned refuse them.
  if (text.size() > kHexPrefix.size() && SameNameIgnoringCase(text.substr(0, 2), kHexPrefix) &&
      text.size() <= kHexPrefix.size() + 2) {
    value = ParseUnsigned(text.substr(kHexPrefix.size()), kHexBase);
  } else if (!text.empty() && text.front() >= '0' && text.front() <= '9') {
    value = ParseUnsigned(text, 10);
  }
  // Must come before the cast, which would turn 256 into 0.
  if (!value || *value > kMaxByte) return std::nullopt;
  const auto byte = static_cast<std::uint8_t>(*value);
  return CharsetChoice{false, byte, byte};
}

// Returns -1 for anything but a hex digit; UnescapeFace tests for that before it uses the value.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A face as scan prints it: \\ and \xHH escapes, every other byte as it is.
std::optional<std::string> UnescapeFace(std::string_view text) {
  std::string face;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      face += text[i];
    } else if (i + 1 < text.size() && text[i + 1] == '\\') {
      face += '\\';
      // Steps over the second backslash, which would otherwise start an escape of its own.
      ++i;
    } else if (i + 3 < text.size() && text[i + 1] == 'x' && HexDigit(text[i + 2]) >= 0 &&
               HexDigit(text[i + 3]) >= 0) {
      // "\x41" gives 4 * 16 + 1 = 65, the letter A. "\x00" adds a NUL byte, which std::string can
      // hold.
      face += static_cast<char>(HexDigit(text[i + 2]) * kHexBase + HexDigit(text[i + 3]));
      // With the loop's own step this passes all four characters of the escape.
      i += 3;
    } else {
      // A backslash at the end, an unknown letter after it, or \x without two hex digits refuses
      // the whole face, so a typing error never matches some other face.
      return std::nullopt;
    }
  }
  return face;
}

bool SetFrom(CommandLine& command, const Argument* value, std::string& error) {
  const std::optional<CharsetChoice> from = ParseCharset(value->Text, true);
  if (!from) {
    error = "--from: not a charset name or byte: '" + value->Text + "'";
    return false;
  }
  // Both fields are set together, so that a byte given here also clears the every-record choice.
  command.Choice.EveryCharset = from->EveryCharset;
  command.Choice.From = from->From;
  return true;
}

// Leaves EveryCharset alone, because --from may have been read already: the two options can come
// in either order.
bool SetTo(CommandLine& command, const Argument* value, std::string& error) {
  const std::optional<CharsetChoice> to = ParseCharset(value->Text, false);
  if (!to) {
    error = "--to: not one charset name or byte: '" + value->Text + "'";
    return false;
  }
  command.Choice.To = to->To;
  return true;
}

// Serves both face lists; option is used only in the message. An empty value is accepted and adds
// an empty face.
bool AddFace(std::vector<std::string>& faces, std::string_view option, const Argument* value,
             std::string& error) {
  std::optional<std::string> face = UnescapeFace(value->Text);
  if (!face) {
    error = std::string(option) + ": only \\\\ and \\xHH escapes are known: '" + value->Text + "'";
    return false;
  }
  faces.push_back(std::move(*face));
  return true;
}

bool SetThreads(CommandLine& command, const Argument* value, std::string& error) {
  const std::optional<unsigned> threads = ParseUnsigned(value->Text, 10);
  // 0 is refused, while 1 and kMaxThreads themselves are accepted. The null test must come first,
  // as it guards the two reads of the value.
  if (!threads || *threads == 0 || *threads > kMaxThreads) {
    error = "--threads: not a number from 1 to " + std::to_string(kMaxThreads) + ": '" + value->Text + "'";
    return false;
  }
  command.Threads = *threads;
  return true;
}

// Every option, with the commands that take it.
const OptionEntry kOptions[] = {
    {"threads", 'j', true, Scope::Any, SetThreads},
    {"recursive", 'r', false, Scope::Any,
     [](CommandLine& c, const Argument*, std::string&) { return c.Recursive = true; }},
    {"with-filename", 'H', false, Scope::Any,
     [](CommandLine& c, const Argument*, std::string&) {
       // Shares its field with --no-filename, so the later of the two on the line wins.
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
       // A pointer already set shows an earlier --files-from. Reading stops at the first error, so
       // e is empty on entry and its state afterwards tells the outcome.
       if (c.FilesFrom != nullptr) e = "--files-from is given twice";
       c.FilesFrom = v;
       return e.empty();
     }},
    {"null", '0', false, Scope::Any,
     [](CommandLine& c, const Argument*, std::string&) { return c.NullSeparated = true; }},
    {"include", 0, true, Scope::Any,
     [](CommandLine& c, const Argument* v, std::string&) {
       // Patterns are kept as typed and in order; nothing is matched or checked at this stage.
       c.Includes.push_back(v->Text);
       return true;
     }},
    {"exclude", 0, true, Scope::Any,
     [](CommandLine& c, const Argument* v, std::string&) {
       c.Excludes.push_back(v->Text);
       return true;
     }},
    {"from", 0, true, Scope::Rewrite, SetFrom},
    {"to", 0, true, Scope::Rewrite, SetTo},
    {"dry-run", 0, false, Scope::Rewrite,
     [](CommandLine& c, const Argument*, std::string&) { return c.DryRun = true; }},
    {"changed", 0, false, Scope::Rewrite,
     [](CommandLine& c, const Argument*, std::string&) { return c.ChangedOnly = true; }},
    {"face", 0, true, Scope::Rewrite,
     [](CommandLine& c, const Argument* v, std::string& e) { return AddFace(c.Faces, "--face", v, e); }},
    {"skip-face", 0, true, Scope::Rewrite,
     [](CommandLine& c, const Argument* v, std::string& e) {
       return AddFace(c.SkippedFaces, "--skip-face", v, e);
     }},
    {"undo-log", 0, true, Scope::Rewrite,
     [](CommandLine& c, const Argument* v, std::string&) {
       // Keeps the whole Argument, not just its Text, so the Raw form of the path stays within
       // reach.
       c.UndoLogPath = v;
       return true;
     }},
};

// Used for the first argument only; a help option after a command is noticed by OptionReader.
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
    // The operands of undo are gathered apart from Files, so ParseCommandLine can insist on
    // exactly one.
    std::vector<const Argument*>& operands = Command.Kind == CommandKind::Undo ? UndoOperands : Command.Files;
    // Starts after the command's name. The test of Error ends the loop at the first mistake, which
    // is therefore the one reported.
    for (Index = 1; Index < Arguments.size() && Error.empty(); ++Index) {
      const std::string_view text = Arguments[Index].Text;
      // The size test makes an empty argument and a lone "-" operands rather than options.
      if (optionsEnded || text.size() < 2 || text[0] != '-') {
        operands.push_back(&Arguments[Index]);
      } else if (text == kEndOfOptions) {
        // From here on everything is an operand, even another "--".
        optionsEnded = true;
      } else if (text.starts_with("--")) {
        ReadLong(text.substr(2));
      } else {
        ReadShorts(text.substr(1));
      }
    }
  }

  // Only noted while reading goes on, so a mistake later on the line is still found and takes
  // precedence over the help.
  bool HelpAsked = false;
  std::vector<const Argument*> UndoOperands;

 private:
  // An option refused here is reported as unknown, which is what scan says to --from.
  bool Allowed(const OptionEntry& entry) const {
    return Command.Kind != CommandKind::Undo &&
           (entry.Where == Scope::Any || Command.Kind == CommandKind::Rewrite);
  }

  // The value after an option: the rest of the argument, or the next one.
  const Argument* NextValue(std::string_view option) {
    if (Index + 1 >= Arguments.size()) {
      Error = std::string(option) + " needs a value";
      return nullptr;
    }
    // Moves Index past the value, so ReadAll does not read it again as an operand or option. The
    // next argument is taken whatever it looks like: in "--face -x" the face is "-x".
    return &Arguments[++Index];
  }

  void Apply(const OptionEntry& entry, const Argument* value) {
    // A null value means NextValue has already set Error, and the actions that use a value
    // dereference it unchecked. The action's return value is not used; only Error stops the
    // reading.
    if (value != nullptr) entry.Apply(Command, value, Error);
  }

  void ReadLong(std::string_view body) {
    if (body == "help") {
      HelpAsked = true;
      return;
    }
    // Only the first '=' splits, so "--include=a=b" has the value "a=b". Without one, equals is
    // npos and name becomes the whole body.
    const std::size_t equals = body.find('=');
    const std::string_view name = body.substr(0, equals);
    for (const OptionEntry& entry : kOptions) {
      if (entry.Long != name || !Allowed(entry)) continue;
      const std::string option = std::string("--").append(name);
      if (!entry.TakesValue) {
        if (equals != std::string_view::npos) Error = option + " takes no value";
        // A flag is handed its own argument merely because Apply skips the action when the value
        // is null.
        Apply(entry, &Arguments[Index]);
      } else if (equals != std::string_view::npos) {
        // "--" and the name are ASCII, so the value starts at the same index in Raw.
        Inline.push_back({Arguments[Index].Raw + 2 + equals + 1, std::string(body.substr(equals + 1))});
        Apply(entry, &Inline.back());
      } else {
        Apply(entry, NextValue(option));
      }
      return;
    }
    // Reached when no entry matched or the match is not allowed for this command.
    Error = std::string("unknown option '--").append(name) + "'";
  }

  // -rH0, -j4, -j 4.
  void ReadShorts(std::string_view letters) {
    for (std::size_t i = 0; i < letters.size() && Error.empty(); ++i) {
      if (letters[i] == 'h') {
        HelpAsked = true;
        continue;
      }
      const OptionEntry* found = nullptr;
      for (const OptionEntry& entry : kOptions) {
        if (entry.Short == letters[i] && Allowed(entry)) found = &entry;
      }
      if (found == nullptr) {
        Error = std::string("unknown option '-").append(1, letters[i]) + "'";
        return;
      }
      // A flag lets the loop go on to the next letter, which is how several of them share one
      // dash.
      if (!found->TakesValue) {
        Apply(*found, &Arguments[Index]);
      } else if (i + 1 < letters.size()) {
        // In "-rj4" the j is at i = 1, so its value starts at index 3 of the argument, past the
        // dash and two letters. The same index holds in Raw, as each letter before it matched an
        // ASCII short name or h.
        Inline.push_back({Arguments[Index].Raw + 1 + i + 1, std::string(letters.substr(i + 1))});
        Apply(*found, &Inline.back());
        // The rest of the argument was the value and must not be read as more letters.
        return;
      } else {
        // A last letter that needs a value takes the next argument, as in "-j 4".
        Apply(*found, NextValue(std::string("-").append(1, letters[i])));
      }
    }
  }

  std::span<const Argument> Arguments;
  CommandLine& Command;
  std::string& Error;
  // The argument being read. A member rather than a local of ReadAll, because NextValue moves it
  // too.
  std::size_t Index = 0;
  // Must stay a deque or a container like it: Command keeps pointers to the elements, and
  // push_back on a deque leaves those valid where a vector could move them.
  std::deque<Argument>& Inline;
};

// Expects repeated options to have been refused already. The conditions are tried in order, so a
// line with several mistakes reports one of them.
void CheckRewrite(CommandLine& command, bool fromGiven, bool toGiven, std::string& error) {
  if (!fromGiven) {
    error = "rewrite needs --from NAME";
  } else if (!toGiven) {
    error = "rewrite needs --to NAME";
  } else if (command.DryRun && command.UndoLogPath != nullptr) {
    error = "--undo-log has nothing to record in a dry run";
  } else {
    for (const Argument* file : command.Files) {
      // Looks at operands only, so "--files-from -" is still allowed with rewrite; a "-" placed
      // after "--" is refused all the same.
      if (file->Text == "-") error = "rewrite cannot take standard input ('-'): it changes files in place";
    }
  }
}

// Counts of an option's spellings on the command line, to refuse --from or --to twice.
std::size_t Occurrences(std::span<const Argument> arguments, std::string_view name) {
  std::size_t count = 0;
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const std::string_view text = arguments[i].Text;
    // An operand that follows "--" must not count, even if it is spelled like the option.
    if (text == kEndOfOptions) break;
    // Counts both "--from X" and "--from=X"; the size test keeps the read of the next character in
    // range, and a longer word that merely begins with the name is left out.
    if (text == name || (text.starts_with(name) && text.size() > name.size() && text[name.size()] == '='))
      ++count;
  }
  return count;
}

}  // namespace

ParsedCommandLine ParseCommandLine(std::span<const Argument> arguments) {
  ParsedCommandLine parsed;
  CommandLine& command = parsed.Command;
  // Refers into parsed, so whatever fills it is already part of the result.
  std::string& error = parsed.Error;
  // The first argument is read without a check below.
  if (arguments.empty()) {
    error = "no command given";
    return parsed;
  }
  const std::string_view name = arguments[0].Text;
  // Help is expressed by a ParsedCommandLine left as constructed, here and where it is asked for
  // after a command.
  if (IsHelp(name)) return parsed;
  if (name == "--version") {
    command.Kind = CommandKind::Version;
    return parsed;
  }
  if (name == "scan") {
    command.Kind = CommandKind::Scan;
  } else if (name == "rewrite") {
    command.Kind = CommandKind::Rewrite;
  } else if (name == "undo") {
    command.Kind = CommandKind::Undo;
  } else {
    error = std::string("unknown command '").append(name) + "'";
    return parsed;
  }

  // Holds values cut out of arguments such as "-j4", which exist nowhere as an Argument of their
  // own. Sharing the deque with the command keeps the pointers to them good after this function
  // returns.
  auto inlineValues = std::make_shared<std::deque<Argument>>();
  command.InlineValues = inlineValues;
  OptionReader reader(arguments, command, error, *inlineValues);
  reader.ReadAll();
  // Comes before the help test, so "scan --bogus --help" reports the unknown option.
  if (!error.empty()) return parsed;
  if (reader.HelpAsked) {
    // Drops all that was read, including the command, so the result equals that of a plain --help.
    parsed = ParsedCommandLine{};
    return parsed;
  }

  if (command.Kind == CommandKind::Undo) {
    // Also guards front() below, which needs at least one operand.
    if (reader.UndoOperands.size() != 1) {
      error = "undo takes one LOG";
    } else {
      command.Log = reader.UndoOperands.front();
    }
    return parsed;
  }
  if (command.Kind == CommandKind::Rewrite) {
    // SetFrom and SetTo leave no mark that they ran, so the arguments are counted to tell a
    // missing option from a repeated one.
    const std::size_t froms = Occurrences(arguments, "--from");
    const std::size_t tos = Occurrences(arguments, "--to");
    if (froms > 1 || tos > 1) {
      error = std::string(froms > 1 ? "--from" : "--to") + " is given twice";
      return parsed;
    }
    // Each count is 0 or 1 by now, so comparing with 1 asks whether the option was given.
    CheckRewrite(command, froms == 1, tos == 1, error);
    if (!error.empty()) return parsed;
  }
  // With --files-from the paths may all come from the list, which is not read here, so an empty
  // operand list is fine then.
  if (command.Files.empty() && command.FilesFrom == nullptr) error = "no FILE given";
  return parsed;
}

// Returns the text and leaves the printing to the caller. The options are described by hand:
// kOptions carries no help text, so a new entry there needs its lines here as well.
std::string UsageText() {
  std::string usage =
      "Usage:\n"
      "  glyphwright-cli scan [OPTION]... FILE...\n"
      "  glyphwright-cli rewrite --from CHARSET --to CHARSET [OPTION]... FILE...\n"
      "  glyphwright-cli undo LOG\n"
      "  glyphwright-cli --help | -h | --version\n"
      "\n"
      "scan lists the font records of each FILE, one line each in ascending offset:\n"
      "  [PATH<TAB>]OFFSET<TAB>FACE<TAB>CHARSET\n"
      "FACE shows bytes 0x20 to 0x7E as they are, '\\' as '\\\\', any other byte as \\xHH;\n"
      "PATH shows bytes below 0x20 and 0x7F as \\xHH. FILE '-' is standard input (scan only);\n"
      "a FILE that begins with '-' goes after '--'.\n"
      "\n"
      "rewrite sets the charset byte of every chosen record to --to, in place: one byte\n"
      "per record, only where it differs, nothing else. It prints the rows as they stand\n"
      "afterwards and a summary on stderr. A file with nothing to change is never opened\n"
      "for writing.\n"
      "  --from CHARSET     the records to change: a charset, or ALL for every record\n"
      "  --to CHARSET       the charset they get\n"
      "  --face F           only records whose face is F (repeatable; F as scan prints it)\n"
      "  --skip-face F      leave records whose face is F alone (repeatable)\n"
      "  --changed          print only the changed rows: [PATH<TAB>]OFFSET<TAB>FACE<TAB>OLD<TAB>NEW\n"
      "  --dry-run          open the files read-only, print what would be done, write nothing;\n"
      "                     a file the rewrite could not write is reported the same way\n"
      "  --undo-log LOG     record every byte before it changes in LOG (a new file)\n"
      "\n"
      "undo puts back the old bytes recorded in LOG where the new byte is still there.\n"
      "\n"
      "Options of scan and rewrite:\n"
      "  -r, --recursive        every regular file under each folder FILE, depth first, in\n"
      "                         byte order of names; symlinks inside are not followed\n"
      "  -H, --with-filename    start every row with its path and a tab\n"
      "      --no-filename      start no row with its path (default: paths when there is more\n"
      "                         than one FILE, a folder is walked, or --files-from is given)\n"
      "      --files-from LIST  also the paths in LIST, one a line ('-': standard input)\n"
      "  -0, --null             the paths in LIST end with NUL, not a line feed\n"
      "      --include GLOB     in a walk, only files whose name matches GLOB (repeatable)\n"
      "      --exclude GLOB     in a walk, skip files whose name matches GLOB (repeatable)\n"
      "  -j, --threads N        work with N threads (default: one per core)\n"
      "  -h, --help             show this help\n"
      "      --version          show the version\n"
      "\n"
      "CHARSET is a name, in any letter case (ALL only for --from), or a byte: 0 to 255,\n"
      "or 0xHH. The names:\n";
  // Taken from the table ParseCharset searches, so the names shown and the names accepted stay the
  // same.
  for (const CharsetEntry& entry : CharsetTable) {
    usage += "  ";
    usage += entry.Name;
    usage += '\n';
  }
  usage +=
      "\n"
      "Exit status: 0 done; 1 a file could not be opened, read or written, or the output\n"
      "failed; 2 usage error.\n";
  return usage;
}

}  // namespace glyphwright::cli
