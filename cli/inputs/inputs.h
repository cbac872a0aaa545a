// The files a run works through, in the order a single thread would print
// them: the operands as given, folders walked depth first, then the listed
// paths. Problems met on the way come in that order too.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "argument.h"
#include "byte_file.h"

namespace glyphwright::cli {

// An open folder of a walk, shared by the files met in it.
class FolderHandle;

// The words of InputFile::Problem, followed by the system's reason when it has one.
inline constexpr const char* kFolderProblem = "cannot read the folder";
inline constexpr const char* kListProblem = "cannot read the list of files";
inline constexpr const char* kListNulProblem =
    "the list of files holds a NUL byte (a NUL-separated list needs -0); the rest of it is not read";
inline constexpr const char* kListEntryTooLong =
    "the list of files holds an entry longer than the longest path the system takes; the rest of it is "
    "not read";
inline constexpr const char* kListUtf16LeUnmarked =
    "the list of files looks like UTF-16 LE without its byte-order mark (a NUL after each letter): save "
    "it with the mark (Notepad's \"UTF-16 LE\") or as UTF-8; the rest of it is not read";
inline constexpr const char* kListUtf16Be =
    "the list of files is UTF-16 big-endian, which is not read: save it as UTF-8 or as UTF-16 LE with "
    "its mark";
inline constexpr const char* kListCrLf =
    "the list of files has lines ending in CR LF, as Windows writes them, and here a CR is part of a "
    "name: no file is named so; convert the list (sed 's/\\r$//') or save it with a byte-order mark; "
    "the rest of it is not read";
inline constexpr const char* kNoMatchProblem = "no file matches";

// No --max-depth: the walk goes all the way down.
inline constexpr std::size_t kUnlimitedDepth = static_cast<std::size_t>(-1);

struct InputFile {
  // As rows and messages show it: the operand, or the operand, the platform's
  // separator and the names below it. Raw bytes (UTF-8 on Windows), unescaped.
  std::string ShownPath;
  // Non-empty when this input is a problem to report in its place, not a file
  // to open (a folder that cannot be read, a list that cannot be read, ...).
  std::string Problem;
  SystemError ProblemError = 0;
  bool IsStandardInput = false;  // "-" given to scan
  // Where it is: a name in a walked folder, or a path as given.
  std::shared_ptr<const FolderHandle> Folder;
  std::basic_string<PathChar> Name;
};

struct InputOptions {
  std::vector<const Argument*> Operands;
  bool Recursive = false;             // with no operand and no list: the current folder
  std::vector<std::string> Includes;  // globs on a walked file's name
  std::vector<std::string> Excludes;
  std::vector<std::string> ExcludedFolders;  // globs on a walked folder's name
  std::size_t MaxDepth = kUnlimitedDepth;    // 0: the operands alone
  const Argument* FilesFrom = nullptr;       // "-" for standard input
  bool NullSeparated = false;
};

// The message for an input that is a problem, without the program's name.
std::string ProblemWords(const InputFile& input);

class InputSource {
 public:
  virtual ~InputSource() = default;
  // The next input, false after the last. Called from one thread.
  virtual bool Next(InputFile& input) = 0;
  // Whether rows carry paths by default: more than one operand, a folder
  // operand walked, a wildcard that names several files, or a list of files.
  // Asked before the first Next: an operand expanded to tell is not expanded
  // again for the walk.
  virtual bool PathsByDefault() = 0;
};

// Keeps a copy of the options; the Arguments they point to must outlive it.
std::unique_ptr<InputSource> MakeInputSource(const InputOptions& options);

// When the open failed, exactly one of Error, NotRegular and IsSymlink is set.
struct OpenedInput {
  SystemError Error = 0;    // the open failed: why
  bool NotRegular = false;  // a FIFO, device, socket or folder: nothing was waited for
  bool IsFolder = false;    // with NotRegular
  bool IsSymlink = false;   // met in a walk as a symlink (swapped in since it was listed)
  // The size the open handle told, so that nobody asks again; standard input tells none.
  std::uint64_t Size = 0;
  bool HasSize = false;
};

// Opens the input for reading, or reading and writing. A name in a walked
// folder is opened relative to its folder without following a symlink; every
// input is checked to be a regular file on the open handle (standard input
// excepted: it is a stream). Never blocks on a FIFO. Safe from any thread.
// On Windows a file opened for reading shares reading and writing, so that the
// rewrite can open it a second time for writing at its first change (while
// other workers still read through the first handle); one opened for reading
// and writing shares reading only, so that nobody else writes it meanwhile.
OpenedInput OpenInput(const InputFile& input, FileAccess access, PlatformFile& file);

// Why an input that opened as no regular file was not read, after its path.
const char* NotRegularWords(const OpenedInput& opened);

}  // namespace glyphwright::cli
