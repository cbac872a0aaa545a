// The companion's command line: what to do, with which charsets, on which files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "argument.h"
#include "charset_table.h"
#include "code_page.h"
#include "inputs.h"

namespace glyphwright::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFileFailed = 1;
inline constexpr int kExitUsage = 2;
// scan's, as grep's: a record selected, none, or trouble (a file or the output failed).
inline constexpr int kExitSelected = 0;
inline constexpr int kExitNoneSelected = 1;
inline constexpr int kExitScanTrouble = 2;

enum class CommandKind { Help, Version, Scan, Rewrite, Undo };

// Whether rows start with their path: as -H, as --no-filename, or as the inputs suggest.
enum class FileNames { Default, Always, Never };

// What scan prints of each file: its rows, a count, or its path when it has
// selected records (-l) or none (-L).
enum class ScanAnswer { Rows, Count, FilesWith, FilesWithout, Quiet };

// How the output is written for another program: -Z ends each path with a
// NUL and prints it raw; --json prints JSON Lines.
struct OutputStyle {
  bool NullAfterPath = false;
  bool Json = false;
};

struct CommandLine {
  CommandKind Kind = CommandKind::Help;
  std::size_t Threads = 0;  // 0: one per core
  FileNames Names = FileNames::Default;
  bool Recursive = false;
  bool NullSeparated = false;
  const Argument* FilesFrom = nullptr;
  std::vector<std::string> Includes;
  std::vector<std::string> Excludes;
  std::vector<std::string> ExcludedFolders;  // --exclude-dir
  std::size_t MaxDepth = kUnlimitedDepth;
  std::vector<const Argument*> Files;
  OutputStyle Style;
  // Records by face, on scan and rewrite.
  std::vector<std::string> Faces;  // raw face bytes, unescaped
  std::vector<std::string> SkippedFaces;
  FaceEncoding Encoding;  // -E: faces as text of a code page

  // scan
  std::vector<CharsetChoice> Charsets;  // --charset, each as --from takes it; empty: any
  ScanAnswer Answer = ScanAnswer::Rows;
  bool IncludeZero = false;

  // rewrite
  CharsetChoice Choice;
  std::size_t FromsGiven = 0;  // as options, not as the value of another
  std::size_t TosGiven = 0;
  bool DryRun = false;
  bool ChangedOnly = false;
  const Argument* UndoLogPath = nullptr;

  // undo
  const Argument* Log = nullptr;

  // Values given inside an argument (--from=ANSI_CHARSET, -j4), which the
  // pointers above may point to.
  std::shared_ptr<const std::deque<Argument>> InlineValues;
};

struct ParsedCommandLine {
  CommandLine Command;
  std::string Error;  // empty when the command line is good
};

// The arguments after the program's name; they must outlive the result.
ParsedCommandLine ParseCommandLine(std::span<const Argument> arguments);

std::string UsageText();

// "Try ..." after a usage error's message.
inline constexpr const char* kHelpHint = "Try 'glyphwright-cli --help'.";

}  // namespace glyphwright::cli
