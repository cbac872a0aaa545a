// The companion's command line: what to do, with which charsets, on which files.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "byte_file.h"
#include "rewrite.h"

namespace glyphwright::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFileFailed = 1;
inline constexpr int kExitUsage = 2;

// One argument as the system gave it (for the engine) and as UTF-8 (for words).
struct Argument {
  const PathChar* Raw = nullptr;
  std::string Text;
};

enum class CommandKind { Help, Version, Scan, Rewrite };

struct CommandLine {
  CommandKind Kind = CommandKind::Help;
  int FromIndex = -1;  // the from box's index: 0 ("ALL") to 19
  int ToIndex = -1;    // the to box's index: 0 to 18
  RewriteMode Mode = RewriteMode::Write;
  std::vector<const Argument*> Files;
};

struct ParsedCommandLine {
  CommandLine Command;
  std::string Error;  // empty when the command line is good
};

// The arguments after the program's name.
ParsedCommandLine ParseCommandLine(std::span<const Argument> arguments);

std::string UsageText();

}  // namespace glyphwright::cli
