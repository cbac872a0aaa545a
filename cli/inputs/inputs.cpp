// The input source: operands, folders walked lazily (a folder is listed when
// the walk reaches it), then the paths of --files-from. The system's part
// lives in inputs_posix.cpp and inputs_win32.cpp.
#include "inputs.h"

#include <cstring>
#include <span>
#include <string_view>
#include <utility>

#include "inputs_system.h"
#include "name_glob.h"
#include "platform.h"
#include "shown_path.h"
#include "utf8.h"

namespace glyphwright::cli {
namespace {

constexpr std::size_t kListBlockSize = 64 * 1024;
constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LeMark = "\xFF\xFE";
constexpr std::string_view kUtf16BeMark = "\xFE\xFF";
// The first bytes of a list looked at to tell UTF-16 without its mark.
constexpr std::size_t kUtf16LookBytes = 64;

// UTF-16 LE, as Windows PowerShell 5 writes with '>', to UTF-8, a block at a
// time: a unit or a surrogate pair cut by the block's end waits for the next.
// A lone surrogate becomes U+FFFD.
class Utf16LeDecoder {
 public:
  void Decode(std::span<const std::uint8_t> bytes, std::string& out) {
    for (const std::uint8_t byte : bytes) {
      if (!HasLowByte) {
        LowByte = byte;
        HasLowByte = true;
        continue;
      }
      HasLowByte = false;
      Unit(static_cast<char32_t>(LowByte | (byte << kBitsPerByte)), out);
    }
  }

  // At the list's end: what is left over is no whole character.
  void Finish(std::string& out) {
    if (PendingHigh != 0 || HasLowByte) AppendUtf8(out, kReplacementCharacter);
    PendingHigh = 0;
    HasLowByte = false;
  }

 private:
  static constexpr int kBitsPerByte = 8;
  static constexpr char32_t kHighFirst = 0xD800, kLowFirst = 0xDC00, kSurrogateEnd = 0xE000;
  static constexpr char32_t kSupplementaryBase = 0x10000;
  static constexpr int kSurrogateShift = 10;

  void Unit(char32_t unit, std::string& out) {
    if (unit >= kLowFirst && unit < kSurrogateEnd && PendingHigh != 0) {
      AppendUtf8(out,
                 kSupplementaryBase + ((PendingHigh - kHighFirst) << kSurrogateShift) + (unit - kLowFirst));
      PendingHigh = 0;
      return;
    }
    if (PendingHigh != 0) AppendUtf8(out, kReplacementCharacter);
    PendingHigh = 0;
    if (unit >= kHighFirst && unit < kLowFirst) {
      PendingHigh = unit;
    } else {
      AppendUtf8(out, unit >= kLowFirst && unit < kSurrogateEnd ? kReplacementCharacter : unit);
    }
  }

  std::uint8_t LowByte = 0;
  bool HasLowByte = false;
  char32_t PendingHigh = 0;
};

// The paths of --files-from, read as they are needed. A line list may come
// from Windows: a byte-order mark (UTF-8, or UTF-16 LE) is dropped and tells
// that its lines end in CRLF. A NUL-separated list is bytes exact.
class PathList {
 public:
  enum class Step { Path, End, Failed, HoldsNul, TooLong, Utf16LeUnmarked, Utf16Be, CrLf };

  PathList(const Argument& list, bool nullSeparated) : List(list), Separator(nullSeparated ? '\0' : '\n') {}

  // The next path, bytes exact but for the above. An entry is bounded by the
  // longest path the system takes, so that no list grows us unbounded; empty
  // entries hold nothing, so any number of them in a row is skipped.
  Step Next(PendingPath& path, SystemError& error) {
    std::string& text = path.Text;
    text.clear();
    if (!Opened) {
      Opened = true;
      error = List.Text == "-" ? AdoptStandardInput(File) : File.Open(List.Raw, FileAccess::Read);
      if (error != 0) return Step::Failed;
      Block.resize(kListBlockSize);
      if (const Step step = Fill(error); step != Step::Path) return step;
      Head = Text.substr(0, kUtf16LookBytes);
      if (Separator == '\n' && Head.starts_with(kUtf16BeMark)) return Step::Utf16Be;
      TakeMark();
    }
    while (true) {
      const char* start = Text.data() + Begin;
      const auto* found = static_cast<const char*>(std::memchr(start, Separator, Text.size() - Begin));
      const std::size_t piece =
          found != nullptr ? static_cast<std::size_t>(found - start) : Text.size() - Begin;
      if (Separator != '\0' && std::memchr(start, '\0', piece) != nullptr) return NulStep();
      text.append(start, piece);
      Begin += piece;
      if (text.size() > kLongestPathBytes) return Step::TooLong;
      if (found != nullptr) {
        ++Begin;
        if (Separator == '\n' && !text.empty() && text.back() == '\r') {
          if (CrEndsLines) {
            text.pop_back();
          } else if (WrittenOnWindows(text)) {
            return Step::CrLf;
          }
        }
        if (text.empty()) continue;
        return Made(path);
      }
      if (AtEnd) return text.empty() ? Step::End : Made(path);
      if (const Step step = Fill(error); step != Step::Path) return step;
    }
  }

 private:
  // A NUL in a list of lines: UTF-16 without the mark that would have told (a
  // NUL beside each ASCII letter of its first bytes), or no list of lines at all.
  Step NulStep() const {
    const std::size_t looked = std::min(Head.size(), kUtf16LookBytes) & ~std::size_t{1};
    std::size_t nulsFirst = 0;   // at even places: UTF-16 BE's high bytes
    std::size_t nulsSecond = 0;  // at odd places: UTF-16 LE's
    for (std::size_t i = 0; i < looked; ++i)
      if (Head[i] == '\0') ++(i % 2 == 0 ? nulsFirst : nulsSecond);
    if (looked != 0 && nulsSecond == looked / 2 && nulsFirst == 0) return Step::Utf16LeUnmarked;
    if (looked != 0 && nulsFirst == looked / 2 && nulsSecond == 0) return Step::Utf16Be;
    return Step::HoldsNul;
  }

  // An entry ending in CR names nothing, but would without the CR: the first
  // such tells the list's lines end in CR LF.
  bool WrittenOnWindows(const std::string& entry) {
    if (CrChecked) return false;
    CrChecked = true;
    const std::string bare = entry.substr(0, entry.size() - 1);
    std::string copy = entry;
    std::string bareCopy = bare;
    return !bare.empty() && !PathNamesSomething(NativeFromListEntry(copy)) &&
           PathNamesSomething(NativeFromListEntry(bareCopy));
  }

  Step Made(PendingPath& path) {
    path.Native = FromMark ? NativeFromText(path.Text) : NativeFromListEntry(path.Text);
    return Step::Path;
  }

  // The next block into Text, decoded; Path when there may be more.
  Step Fill(SystemError& error) {
    Text.erase(0, Begin);
    Begin = 0;
    const IoResult read = File.Read(Block);
    if (read.Error != 0) {
      error = read.Error;
      return Step::Failed;
    }
    AtEnd = read.Count == 0;
    const std::span<const std::uint8_t> bytes(Block.data(), read.Count);
    if (Utf16) {
      Decoder.Decode(bytes, Text);
      if (AtEnd) Decoder.Finish(Text);
    } else {
      Text.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    return Step::Path;
  }

  void TakeMark() {
    if (Separator == '\0') return;
    const std::string_view head = Text;
    if (head.starts_with(kUtf8Mark)) {
      Begin = kUtf8Mark.size();
    } else if (head.starts_with(kUtf16LeMark)) {
      Utf16 = true;
      std::string raw = Text.substr(kUtf16LeMark.size());
      Text.clear();
      Decoder.Decode({reinterpret_cast<const std::uint8_t*>(raw.data()), raw.size()}, Text);
      if (AtEnd) Decoder.Finish(Text);
    } else {
      return;
    }
    FromMark = true;
    CrEndsLines = true;
  }

  const Argument& List;
  const char Separator;
  std::string Head;  // the list's first bytes, as read
  bool CrChecked = false;
  bool Opened = false;
  bool Utf16 = false;
  bool FromMark = false;
  bool CrEndsLines = ListLinesMayEndInCr();
  PlatformFile File;
  std::vector<std::uint8_t> Block;
  Utf16LeDecoder Decoder;
  std::string Text;  // read and not yet taken from Begin on, as UTF-8 for a UTF-16 list
  std::size_t Begin = 0;
  bool AtEnd = false;
};

struct WalkFrame {
  std::shared_ptr<const FolderHandle> Folder;
  std::string Prefix;  // the folder as shown, with its separator ("" for an unnamed current folder)
  std::vector<FolderEntry> Entries;
  std::size_t NextEntry = 0;
  std::size_t Depth = 0;    // of the folder: 0 for an operand
  std::string WalkedNames;  // the operand's own glob on file names, if any
};

// The current folder walked unnamed ("-r" alone, "-r *.doc") is "." in messages.
std::string ShownFolder(std::string shown) {
  return shown.empty() ? std::string(".") : shown;
}

bool ProblemInput(InputFile& input, std::string shownPath, const char* problem, SystemError error) {
  input.ShownPath = std::move(shownPath);
  input.Problem = problem;
  input.ProblemError = error;
  return true;
}

class WalkingSource final : public InputSource {
 public:
  explicit WalkingSource(const InputOptions& options) : Options(options) {
    if (options.FilesFrom != nullptr)
      List = std::make_unique<PathList>(*options.FilesFrom, options.NullSeparated);
  }

  bool Next(InputFile& input) override {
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
      if (path.MatchesNothing) return ProblemInput(input, std::move(path.Text), kNoMatchProblem, 0);
      if (Walks(path)) {
        if (Options.MaxDepth == 0) continue;
        std::shared_ptr<const FolderHandle> folder;
        if (const SystemError error = OpenFolderPath(path.Native, folder))
          return ProblemInput(input, ShownFolder(std::move(path.Text)), kFolderProblem, error);
        if (Enter(std::move(folder), std::move(path.Text), 0, std::move(path.WalkedNames), input))
          return true;
        continue;
      }
      input.ShownPath = std::move(path.Text);
      input.Name = std::move(path.Native);
      input.IsStandardInput = path.IsStandardInput;
      return true;
    }
  }

  bool PathsByDefault() override {
    if (Options.FilesFrom != nullptr || Options.Operands.size() > 1 || WalksCurrentFolder) return true;
    if (Options.Operands.empty()) return false;
    // The one operand, expanded now as the walk would expand it first.
    if (NextOperand == 0) ExpandOperand();
    return Expanded.size() > 1 || (Expanded.size() == 1 && Walks(Expanded.front()));
  }

 private:
  enum class Pull { Path, Problem, End };

  // Whether -r walks the path (a folder, or a wildcard's folder) rather than opening it.
  bool Walks(PendingPath& path) const {
    if (!Options.Recursive || path.IsStandardInput) return false;
    if (!path.WalkedNames.empty()) return true;
    if (!path.IsFolder) path.IsFolder = IsFolderPath(path.Native);
    return *path.IsFolder;
  }

  // The next operand as the walk works through it.
  void ExpandOperand() {
    const Argument* operand = Options.Operands[NextOperand++];
    Expanded = ExpandOperands({operand}, Options.Recursive);
    NextExpanded = 0;
    if (!Expanded.empty() && !Expanded.front().WalkedNames.empty()) {
      WalkedForNames = operand;
      FilesTaken = 0;
    }
  }

  // The next operand, then the next listed path.
  Pull NextPath(PendingPath& path, InputFile& input) {
    // One operand expanded at a time, as it is reached: 20,000 of them cost
    // nothing before the first file can start.
    if (NextExpanded == Expanded.size() && WalkedForNames != nullptr) {
      // Its walks are over: a wildcard that took no file says so, as one without -r does.
      const Argument* operand = std::exchange(WalkedForNames, nullptr);
      if (FilesTaken == 0) {
        ProblemInput(input, operand->Text, kNoMatchProblem, 0);
        return Pull::Problem;
      }
    }
    while (NextExpanded == Expanded.size() && NextOperand < Options.Operands.size()) ExpandOperand();
    if (WalksCurrentFolder) {
      // As grep and ripgrep: "-r" alone walks ".", and its paths show no "./".
      WalksCurrentFolder = false;
      path.Native = NativeFromText(".");
      return Pull::Path;
    }
    if (NextExpanded < Expanded.size()) {
      path = std::move(Expanded[NextExpanded++]);
      return Pull::Path;
    }
    if (List == nullptr) return Pull::End;
    SystemError error = 0;
    const char* problem = kListProblem;
    switch (List->Next(path, error)) {
      case PathList::Step::Path:
        return Pull::Path;
      case PathList::Step::End:
        List.reset();
        return Pull::End;
      case PathList::Step::Failed:
        break;
      case PathList::Step::HoldsNul:
        problem = kListNulProblem;
        break;
      case PathList::Step::TooLong:
        problem = kListEntryTooLong;
        break;
      case PathList::Step::Utf16LeUnmarked:
        problem = kListUtf16LeUnmarked;
        break;
      case PathList::Step::Utf16Be:
        problem = kListUtf16Be;
        break;
      case PathList::Step::CrLf:
        problem = kListCrLf;
        break;
    }
    ProblemInput(input, Options.FilesFrom->Text, problem, error);
    List.reset();
    return Pull::Problem;
  }

  // The next entry of the innermost folder; true when it gave an input.
  bool NextInFolder(InputFile& input) {
    WalkFrame& frame = Frames.back();
    if (frame.NextEntry == frame.Entries.size()) {
      Frames.pop_back();
      return false;
    }
    FolderEntry& entry = frame.Entries[frame.NextEntry++];
    if (entry.Kind == EntryKind::Other) return false;
    const std::size_t depth = frame.Depth + 1;
    if (entry.Kind == EntryKind::Folder) {
      // A folder whose entries would lie below the deepest level is not entered.
      if (depth >= Options.MaxDepth || !NameSelected(entry.Text, {}, Options.ExcludedFolders, Fold))
        return false;
      std::string shown = frame.Prefix + entry.Text;
      std::shared_ptr<const FolderHandle> folder;
      if (const SystemError error = OpenFolderEntry(*frame.Folder, entry.Native, folder))
        return ProblemInput(input, std::move(shown), kFolderProblem, error);
      return Enter(std::move(folder), std::move(shown), depth, frame.WalkedNames, input);
    }
    if (!NameSelected(entry.Text, Options.Includes, Options.Excludes, Fold)) return false;
    if (!frame.WalkedNames.empty() && !MatchesGlob(frame.WalkedNames, entry.Text, Fold)) return false;
    std::string shown = frame.Prefix + entry.Text;
    input.ShownPath = std::move(shown);
    input.Folder = frame.Folder;
    input.Name = std::move(entry.Native);
    ++FilesTaken;
    return true;
  }

  // Lists the folder and makes it the innermost; true when that failed and
  // the input tells so.
  bool Enter(std::shared_ptr<const FolderHandle> folder, std::string shown, std::size_t depth,
             std::string walkedNames, InputFile& input) {
    WalkFrame frame;
    if (const SystemError error = ListFolder(*folder, frame.Entries))
      return ProblemInput(input, ShownFolder(std::move(shown)), kFolderProblem, error);
    frame.Prefix = shown.empty() ? shown : shown + std::string(SeparatorAfter(shown));
    frame.Folder = std::move(folder);
    frame.Depth = depth;
    frame.WalkedNames = std::move(walkedNames);
    Frames.push_back(std::move(frame));
    return false;
  }

  const InputOptions Options;
  const CharFold Fold = NameFold();
  bool WalksCurrentFolder = Options.Recursive && Options.Operands.empty() && Options.FilesFrom == nullptr;
  std::size_t NextOperand = 0;
  std::vector<PendingPath> Expanded;         // of the last operand taken
  const Argument* WalkedForNames = nullptr;  // that operand, when it is a wildcard walked with -r
  std::size_t FilesTaken = 0;                // in its walks so far
  std::size_t NextExpanded = 0;
  std::unique_ptr<PathList> List;
  std::vector<WalkFrame> Frames;
};

}  // namespace

std::unique_ptr<InputSource> MakeInputSource(const InputOptions& options) {
  return std::make_unique<WalkingSource>(options);
}

std::string ProblemWords(const InputFile& input) {
  if (input.Problem == kNoMatchProblem)
    return std::string(kNoMatchProblem) + " '" + ShownPathText(input.ShownPath) + "'";
  std::string words = ShownPathText(input.ShownPath) + ": " + input.Problem;
  if (input.ProblemError != 0) words += ": " + SystemReason(input.ProblemError);
  return words;
}

const char* NotRegularWords(const OpenedInput& opened) {
  return opened.IsFolder ? "is a folder (-r walks it)" : "not a regular file";
}

OpenedInput OpenInput(const InputFile& input, FileAccess access, PlatformFile& file) {
  if (!input.IsStandardInput) return OpenNamedInput(input, access, file);
  file.Close();
  OpenedInput opened;
  opened.Error = AdoptStandardInput(file);
  return opened;
}

}  // namespace glyphwright::cli
