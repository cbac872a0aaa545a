// The input source: operands, folders walked lazily (a folder is listed when
// the walk reaches it), then the paths of --files-from. The system's part
// lives in inputs_posix.cpp and inputs_win32.cpp.
#include "inputs.h"

#include <cstring>
#include <utility>

#include "inputs_system.h"
#include "name_glob.h"

namespace glyphwright::cli {
namespace {

constexpr std::size_t kListBlockSize = 64 * 1024;

// The paths of --files-from, read as they are needed.
class PathList {
 public:
  enum class Step { Path, End, Failed };

  PathList(const Argument& list, bool nullSeparated) : List(list), Separator(nullSeparated ? '\0' : '\n') {}

  // The next path, bytes exact; empty entries are skipped.
  Step Next(std::string& path, SystemError& error) {
    // Cleared once per call, not per block, because a path may be pieced together from several
    // blocks.
    path.clear();
    // Opened at the first call, so a list that cannot be read is told of only after the operands.
    if (!Opened) {
      Opened = true;
      error = List.Text == "-" ? AdoptStandardInput(File) : File.Open(List.Raw, FileAccess::Read);
      if (error != 0) return Step::Failed;
      Block.resize(kListBlockSize);
    }
    while (true) {
      // Begin and End bound the bytes of Block not yet handed out; both are 0 before the first
      // read, so the search finds nothing and falls through to it.
      const char* start = reinterpret_cast<const char*>(Block.data()) + Begin;
      const auto* found = static_cast<const char*>(std::memchr(start, Separator, End - Begin));
      if (found != nullptr) {
        path.append(start, found);
        // Steps over the separator as well. In "a\n\nb" the first call gives "a" and leaves Begin
        // at 2; the next finds an empty entry there, moves to 3 and goes on to "b".
        Begin += static_cast<std::size_t>(found - start) + 1;
        if (path.empty()) continue;
        return Step::Path;
      }
      // No separator in the rest of the block: keep the piece and read on. "src/ma" at the end of
      // one block and "in.c" at the start of the next join into one path.
      path.append(start, End - Begin);
      Begin = End = 0;
      // A last path without a separator still counts; the call after it finds nothing more and
      // gives End.
      if (AtEnd) return path.empty() ? Step::End : Step::Path;
      const IoResult read = File.Read(Block);
      if (read.Error != 0) {
        error = read.Error;
        return Step::Failed;
      }
      // A short read is taken as the end of the list. A list of exactly 65,536 bytes fills the
      // block and needs a second read, of 0 bytes, to end.
      AtEnd = read.Count < Block.size();
      End = read.Count;
    }
  }

 private:
  const Argument& List;
  const char Separator;
  bool Opened = false;
  PlatformFile File;
  std::vector<std::uint8_t> Block;
  std::size_t Begin = 0;
  std::size_t End = 0;
  bool AtEnd = false;
};

// One level of the walk. The handle is shared with the inputs met in the folder, so it stays open
// for them after the frame is gone.
struct WalkFrame {
  std::shared_ptr<const FolderHandle> Folder;
  std::string Prefix;  // the folder as shown, with its separator
  std::vector<FolderEntry> Entries;
  std::size_t NextEntry = 0;
};

// The result is true in every case, so that callers can return it directly as "an input was
// given".
bool ProblemInput(InputFile& input, std::string shownPath, const char* problem, SystemError error) {
  input.ShownPath = std::move(shownPath);
  input.Problem = problem;
  input.ProblemError = error;
  return true;
}

// Walks depth first with a stack of frames: while one is open its entries come first, and only an
// empty stack lets the next operand or listed path in. A problem becomes an input of its own at
// the place where it was met, and the walk goes on after it.
class WalkingSource final : public InputSource {
 public:
  explicit WalkingSource(const InputOptions& options) : Options(options) {
    if (options.FilesFrom != nullptr)
      List = std::make_unique<PathList>(*options.FilesFrom, options.NullSeparated);
  }

  bool Next(InputFile& input) override {
    // Starts from a blank input: a Folder left from the last one would make a plain path open
    // relative to that folder.
    input = InputFile{};
    while (true) {
      if (!Frames.empty()) {
        if (NextInFolder(input)) return true;
        continue;
      }
      PendingPath path;
      switch (NextPath(path, input)) {
        case Pull::End:
          return false;
        case Pull::Problem:
          return true;
        case Pull::Path:
          break;
      }
      // Standard input is left out, since its "-" could also name a folder. Without Recursive a
      // folder goes on as a file, and the open refuses it.
      if (Options.Recursive && !path.IsStandardInput && IsFolderPath(path.Native)) {
        std::shared_ptr<const FolderHandle> folder;
        if (const SystemError error = OpenFolderPath(path.Native, folder))
          return ProblemInput(input, std::move(path.Text), kFolderProblem, error);
        // False means the folder is now the innermost frame, and the next turn of the loop starts
        // on its entries.
        if (Enter(std::move(folder), std::move(path.Text), input)) return true;
        continue;
      }
      input.ShownPath = std::move(path.Text);
      input.Name = std::move(path.Native);
      input.IsStandardInput = path.IsStandardInput;
      return true;
    }
  }

 private:
  enum class Pull { Path, Problem, End };

  // The next operand, then the next listed path.
  Pull NextPath(PendingPath& path, InputFile& input) {
    // One operand expanded at a time, as it is reached: 20,000 of them cost
    // nothing before the first file can start.
    while (NextExpanded == Expanded.size() && NextOperand < Options.Operands.size()) {
      // The loop goes on past an operand that expands to nothing.
      Expanded = ExpandOperands({Options.Operands[NextOperand++]});
      NextExpanded = 0;
    }
    if (NextExpanded < Expanded.size()) {
      path = std::move(Expanded[NextExpanded++]);
      return Pull::Path;
    }
    if (List == nullptr) return Pull::End;
    SystemError error = 0;
    switch (List->Next(path.Text, error)) {
      case PathList::Step::Path:
        // IsStandardInput stays false here, so a "-" inside the list is a file of that name.
        path.Native = NativeFromText(path.Text);
        return Pull::Path;
      case PathList::Step::End:
        break;
      case PathList::Step::Failed:
        ProblemInput(input, Options.FilesFrom->Text, kListProblem, error);
        // Dropping the list makes the next call return End, so the problem is told once.
        List.reset();
        return Pull::Problem;
    }
    List.reset();
    return Pull::End;
  }

  // The next entry of the innermost folder; true when it gave an input.
  bool NextInFolder(InputFile& input) {
    // Enter pushes onto Frames and may move its elements, so neither this reference nor the entry
    // may be used after that call.
    WalkFrame& frame = Frames.back();
    if (frame.NextEntry == frame.Entries.size()) {
      Frames.pop_back();
      return false;
    }
    FolderEntry& entry = frame.Entries[frame.NextEntry++];
    // Symlinks and devices are passed over without a word; as links are not followed, they cannot
    // lead the walk in a circle.
    if (entry.Kind == EntryKind::Other) return false;
    std::string shown = frame.Prefix + entry.Text;
    if (entry.Kind == EntryKind::Folder) {
      std::shared_ptr<const FolderHandle> folder;
      if (const SystemError error = OpenFolderEntry(*frame.Folder, entry.Native, folder))
        return ProblemInput(input, std::move(shown), kFolderProblem, error);
      return Enter(std::move(folder), std::move(shown), input);
    }
    // The globs are asked only for files met in a folder; subfolders are entered, and operands and
    // listed paths taken, whatever their names.
    if (!NameSelected(entry.Text, Options.Includes, Options.Excludes)) return false;
    input.ShownPath = std::move(shown);
    input.Folder = frame.Folder;
    input.Name = std::move(entry.Native);
    return true;
  }

  // Lists the folder and makes it the innermost; true when that failed and
  // the input tells so.
  bool Enter(std::shared_ptr<const FolderHandle> folder, std::string shown, InputFile& input) {
    // Listed into a local frame first, so that a failure leaves the stack as it was.
    WalkFrame frame;
    if (const SystemError error = ListFolder(*folder, frame.Entries))
      return ProblemInput(input, std::move(shown), kFolderProblem, error);
    frame.Prefix = shown + std::string(SeparatorAfter(shown));
    frame.Folder = std::move(folder);
    Frames.push_back(std::move(frame));
    return false;
  }

  const InputOptions Options;
  std::size_t NextOperand = 0;
  std::vector<PendingPath> Expanded;  // of the last operand taken
  std::size_t NextExpanded = 0;
  std::unique_ptr<PathList> List;
  std::vector<WalkFrame> Frames;
};

}  // namespace

std::unique_ptr<InputSource> MakeInputSource(const InputOptions& options) {
  return std::make_unique<WalkingSource>(options);
}

bool PathsByDefault(const InputOptions& options) {
  if (options.FilesFrom != nullptr || options.Operands.size() > 1) return true;
  // Expanded before counting, since a single operand may stand for several files. A lone operand
  // that is no walked folder gets no paths.
  const std::vector<PendingPath> operands = ExpandOperands(options.Operands);
  if (operands.size() > 1) return true;
  return options.Recursive && operands.size() == 1 && !operands[0].IsStandardInput &&
         IsFolderPath(operands[0].Native);
}

OpenedInput OpenInput(const InputFile& input, FileAccess access, PlatformFile& file) {
  if (!input.IsStandardInput) return OpenNamedInput(input, access, file);
  // The access asked for plays no part with standard input, and HasSize stays false.
  file.Close();
  OpenedInput opened;
  opened.Error = AdoptStandardInput(file);
  return opened;
}

}  // namespace glyphwright::cli
