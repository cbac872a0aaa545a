// undo: reads a rewrite's log back and restores each byte.
//
// Undo puts OLD back only where the file is the one the log names (its id
// and size; for version 1 logs, its path) and the record still stands: the
// signature after the byte and NEW in it. A byte that holds OLD already
// counts as restored (an undo run twice, a run killed before the store). A
// line that was cut short (the run ended while writing it) was never acted
// on and is left out; any other line that cannot be read leaves its file
// alone entirely (a file or id line: its batch). A CR right before a line's
// LF (a log edited on Windows) ends the line with it.
#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "command_line.h"
#include "commands.h"
#include "counted.h"
#include "escaped_text.h"
#include "failure_words.h"
#include "file_system.h"
#include "inputs_system.h"
#include "interrupts.h"
#include "platform.h"
#include "progress_line.h"
#include "shown_path.h"
#include "threads.h"
#include "undo_log_lines.h"

namespace glyphwright::cli {
namespace {

constexpr std::string_view kUndoPrefix = "glyphwright-cli: undo: ";
constexpr std::size_t kReportedPerFile = 10;  // bytes left alone named one by one, then counted
constexpr std::size_t kReadChunk = std::size_t{1} << 20;
// Changes given to the writer at once, each file on its own worker: with the
// list of those left, 512 KiB a worker.
constexpr std::size_t kStoreChunk = std::size_t{1} << 14;
// Files restored at once: each open and close takes the system's one lock on
// the process's open files, and the flushes of a few files queue on the disk.
constexpr std::size_t kUndoWorkers = 8;

std::string MessageLine(const std::string& text) {
  return std::string(kUndoPrefix) + text + "\n";
}

void Say(const std::string& text) {
  WriteAll(StandardStream::Error, MessageLine(text));
}

// Changes at First, First + Step, ... (Count of them), each with the same two
// bytes. A rewrite's batch rises, mostly by equal steps, and takes a few; a
// log in another order takes one a line at worst, each the size of a change.
struct ChangeRun {
  static constexpr std::uint16_t kLongest = std::numeric_limits<std::uint16_t>::max();

  std::uint64_t First = 0;
  std::uint32_t Step = 0;  // 0 while Count is 1
  std::uint16_t Count = 1;
  std::uint8_t Expected = 0;
  std::uint8_t Value = 0;

  std::uint64_t At(std::size_t i) const { return First + std::uint64_t{Step} * i; }
  std::uint64_t Last() const { return At(Count - 1u); }

  // Takes the change logged right after the run's last, if it goes on with it.
  bool Extend(const ByteChange& change) {
    if (change.Expected != Expected || change.Value != Value || Count == kLongest) return false;
    const std::uint64_t last = Last();
    if (change.Offset <= last) return false;
    const std::uint64_t step = change.Offset - last;
    if (Count == 1 && step <= std::numeric_limits<std::uint32_t>::max())
      Step = static_cast<std::uint32_t>(step);
    if (step != Step) return false;
    ++Count;
    return true;
  }
};
static_assert(sizeof(ChangeRun) == sizeof(ByteChange), "a run of one is no bigger than the change");

// One file of the log: every byte recorded for it, in the log's order.
struct LoggedFile {
  std::string Path;
  std::optional<LoggedIdentity> Identity;  // none in logs of version 1
  std::vector<ChangeRun> Runs;             // in the log's order; none once Unreadable
  std::size_t Logged = 0;                  // its change lines, kept in Runs or not
  bool Unreadable = false;                 // a line of it could not be read: left alone
  std::size_t LastSeen = 0;                // its last batch's position in the log

  void Add(const ByteChange& change) {
    ++Logged;
    if (Unreadable) return;
    if (Runs.empty() || !Runs.back().Extend(change))
      Runs.push_back({change.Offset, 0, 1, change.Expected, change.Value});
  }

  void LeaveAlone() {
    Unreadable = true;
    Runs = std::vector<ChangeRun>();
  }
};

struct UndoTotals {
  std::size_t Restored = 0;  // those that held their old value already counted too
  std::size_t AlreadyHeld = 0;
  std::size_t Skipped = 0;
  std::size_t FilesFailed = 0;

  UndoTotals& operator+=(const UndoTotals& other) {
    Restored += other.Restored;
    AlreadyHeld += other.AlreadyHeld;
    Skipped += other.Skipped;
    FilesFailed += other.FilesFailed;
    return *this;
  }
};

// What undoing one file came to, kept until its turn to be told: a file's
// messages stay together, and in the order one thread would give them.
struct FileReport {
  std::string Messages;
  UndoTotals Totals;
  std::uint64_t Bytes = 0;  // the file's size, for the progress line

  void Tell(const std::string& text) { Messages += MessageLine(text); }
};

struct ParsedLog {
  bool Readable = false;  // the header and folder lines were there
  bool Ended = false;
  std::size_t UnreadableLines = 0;
  std::string Folder;
  std::vector<LoggedFile> Files;  // in the order they first appear
};

// Takes the log's lines in turn. What it says of them waits until the log
// is read to its end (up to kHeldMessages of it): a log that cannot be read
// is told of in one message alone.
class LogParser {
 public:
  explicit LogParser(std::string_view logName) : LogName(logName) {}

  // One line, its LF cut off; false once the log turns out not to be one.
  bool Line(std::string_view line) {
    ++LineNumber;
    // No logged byte is a CR (paths escape it), so one before the LF is a line end.
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (LineNumber == 1) {
      if (!ReadHeader(line)) return NotALog(line);
      return true;
    }
    if (LineNumber == 2) {
      if (!line.starts_with(kFolderTag) || !UnescapedPath(line.substr(kFolderTag.size()), Result.Folder)) {
        Tell(Where(LineNumber) + "no working folder: nothing undone");
        return false;
      }
      Result.Readable = true;
      return true;
    }
    if (Result.Ended) {
      Faulty(line, nullptr);
    } else if (AwaitingId) {
      ReadId(line);
    } else if (line == kEnd) {
      Result.Ended = true;
    } else if (line.starts_with(kFileTag)) {
      ReadFileLine(line);
    } else if (const std::optional<ByteChange> change = ParseChange(line); change && Current != nullptr) {
      Current->Add(*change);
    } else {
      Faulty(line, Current);
    }
    return true;
  }

  // The log read to its end, with what followed its last LF; or ended early,
  // when a line showed it is no log. Tells what was held.
  ParsedLog End(std::string_view unended, bool empty) {
    if (empty) {
      Tell(ShownPathText(LogName) +
           ": empty, not an undo log (a rewrite's log holds at least two lines): nothing undone");
    } else if (LineNumber == 0 && !kHeaderStem.starts_with(unended.substr(0, kHeaderStem.size())) &&
               !unended.starts_with(kHeaderStem)) {
      // A first line without its end is a log cut short only if it begins as one does.
      NotALog(unended);
    } else if (!unended.empty()) {
      Tell(Where(LineNumber + 1) +
           "cut short (the run stopped while writing it, before changing those bytes): left out");
    }
    if (Result.Readable && !Result.Ended)
      Tell(ShownPathText(LogName) +
           ": incomplete, no end line: the run that wrote it did not finish; undoing what it holds");
    return Stopped();
  }

  // The log so far, when a line showed it is none (not Readable), or at its end.
  ParsedLog Stopped() {
    WriteAll(StandardStream::Error, Held);
    Held.clear();
    return std::move(Result);
  }

  // The log could not be read to its end: nothing of it is told.
  void Drop() { Held.clear(); }

 private:
  static constexpr std::size_t kHeldMessages = std::size_t{1} << 20;

  void Tell(const std::string& text) {
    Held += MessageLine(text);
    if (Held.size() < kHeldMessages) return;
    WriteAll(StandardStream::Error, Held);
    Held.clear();
  }

  bool NotALog(std::string_view line) {
    Tell(Where(1) + "not an undo log of glyphwright-cli (\"" +
         EscapedText(line.substr(0, 60), kLogLineEscapes) + "\"): nothing undone");
    return false;
  }

  bool ReadHeader(std::string_view line) {
    if (!line.starts_with(kHeaderStem)) return false;
    const std::string_view version = line.substr(kHeaderStem.size());
    HasIdentities = version == kVersion;
    return HasIdentities || version == kFirstVersion;
  }

  std::string Where(std::size_t lineNumber) const {
    return ShownPathText(LogName) + ":" + std::to_string(lineNumber) + ": ";
  }

  // Current points into Result.Files, which grows only here, as a batch begins.
  void ReadFileLine(std::string_view line) {
    Current = nullptr;
    if (!UnescapedPath(line.substr(kFileTag.size()), PendingPath)) {
      Faulty(line, nullptr);
      Current = &LeftAlone();
      AwaitingId = HasIdentities;  // the batch's own id line, read with it
      return;
    }
    if (HasIdentities) {
      AwaitingId = true;
      return;
    }
    Current = &FileFor(PendingPath, std::nullopt);
    Current->LastSeen = ++Batches;
  }

  void ReadId(std::string_view line) {
    AwaitingId = false;
    std::optional<LoggedIdentity> identity;
    if (line.starts_with(kIdTag)) identity = ParseIdentity(line.substr(kIdTag.size()));
    if (!identity) {
      // Which file the batch is stays unknown: it alone is left, not the path's other batches.
      if (Current == nullptr) Current = &LeftAlone();
      Faulty(line, Current);
      return;
    }
    if (Current != nullptr) return;  // the id of a file line that could not be read
    Current = &FileFor(PendingPath, identity);
    Current->LastSeen = ++Batches;
  }

  // A batch of no known file: counted, never stored.
  LoggedFile& LeftAlone() {
    LoggedFile& file = Result.Files.emplace_back();
    file.Unreadable = true;
    file.LastSeen = ++Batches;
    return file;
  }

  static bool UnescapedPath(std::string_view text, std::string& path) {
    std::optional<std::string> unescaped = UnescapedText(text, kLoggedPathEscapes, UnescapedBytes::Refused);
    if (!unescaped || unescaped->empty()) return false;
    path = std::move(*unescaped);
    return true;
  }

  // The same path with another identity is another file (replaced during the run).
  LoggedFile& FileFor(const std::string& path, const std::optional<LoggedIdentity>& identity) {
    std::string key = path;
    if (identity) {
      key += '\n';
      key += IdentityText(*identity);
    }
    const auto [at, added] = Index.try_emplace(key, Result.Files.size());
    if (added) {
      LoggedFile& file = Result.Files.emplace_back();
      file.Path = path;
      file.Identity = identity;
    }
    return Result.Files[at->second];
  }

  void Faulty(std::string_view line, LoggedFile* file) {
    ++Result.UnreadableLines;
    std::string text = Where(LineNumber) + "cannot read \"" + EscapedText(line, kLogLineEscapes) + "\"";
    if (file != nullptr) {
      file->LeaveAlone();
      if (!file->Path.empty()) text += ": " + ShownPathText(file->Path) + " is left as it is";
    }
    Tell(text);
  }

  std::string_view LogName;
  ParsedLog Result;
  std::size_t LineNumber = 0;
  bool HasIdentities = false;
  LoggedFile* Current = nullptr;  // the batch that byte lines belong to
  bool AwaitingId = false;
  std::string PendingPath;
  std::unordered_map<std::string, std::size_t> Index;
  std::size_t Batches = 0;
  std::string Held;  // messages not told yet
};

// The log, which must be a regular file (a device or a FIFO would never
// end), read a chunk at a time, each line parsed as it comes; a line longer
// than a chunk is held whole. Not readable: nothing to undo.
ParsedLog ReadLog(const Argument& log) {
  PlatformFile file;
  InputFile input;
  input.Name = log.Raw;
  const OpenedInput opened = OpenNamedInput(input, FileAccess::Read, file);
  const std::string problem = OpenFailureWords(opened, FileAccess::Read);
  if (!problem.empty()) {
    Say(ShownPathText(log.Text) + ": " + problem + (opened.NotRegular ? ": not an undo log" : ""));
    return {};
  }
  LogParser parser(log.Text);
  std::string buffer;
  std::size_t kept = 0;  // a line not ended yet, at the buffer's start
  bool empty = true;
  while (true) {
    if (buffer.size() < kept + kReadChunk) buffer.resize(kept + kReadChunk);
    const IoResult read = file.Read({reinterpret_cast<std::uint8_t*>(buffer.data()) + kept, kReadChunk});
    if (read.Error != 0) {
      parser.Drop();
      Say(ShownPathText(log.Text) + ": cannot read the log: " + SystemReason(read.Error));
      return {};
    }
    if (read.Count == 0) break;
    empty = false;
    const std::string_view filled(buffer.data(), kept + read.Count);
    std::size_t lineStart = 0;
    // The line kept holds no LF.
    for (std::size_t lineEnd = filled.find('\n', kept); lineEnd != std::string_view::npos;
         lineEnd = filled.find('\n', lineStart)) {
      if (!parser.Line(filled.substr(lineStart, lineEnd - lineStart))) return parser.Stopped();
      lineStart = lineEnd + 1;
    }
    kept = filled.size() - lineStart;
    if (lineStart != 0) std::memmove(buffer.data(), buffer.data() + lineStart, kept);
  }
  return parser.End(std::string_view(buffer.data(), kept), empty);
}

// An open of a path read back from a log, and the folder in it that is a
// link now (the path up to that folder), if one was met.
struct LoggedOpen {
  OpenedInput Opened;
  std::string LinkFolder;
};

// Opens a path read back from a log as the walk opens what it meets: folder
// by folder from the root, none of them (nor the file) through a link.
LoggedOpen OpenComponentwise(const std::string& path, FileAccess access, PlatformFile& file) {
  LoggedOpen result;
  OpenedInput& opened = result.Opened;
  const std::size_t rootLength = RootLength(path);
  const std::string root = rootLength == 0 ? std::string(".") : path.substr(0, rootLength);
  std::shared_ptr<const FolderHandle> folder;
  if ((opened.Error = OpenFolderPath(NativeFromText(root), folder)) != 0) return result;
  std::vector<std::string_view> parts;
  std::string_view rest = std::string_view(path).substr(rootLength);
  while (!rest.empty()) {
    std::size_t end = 0;
    while (end < rest.size() && !IsSeparator(rest[end])) ++end;
    if (end != 0 && rest.substr(0, end) != ".") parts.push_back(rest.substr(0, end));
    rest.remove_prefix(std::min(end + 1, rest.size()));
  }
  if (parts.empty()) {
    opened.NotRegular = opened.IsFolder = true;
    return result;
  }
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    std::shared_ptr<const FolderHandle> inner;
    opened.Error = OpenFolderEntry(*folder, NativeFromText(parts[i]), inner);
    if (opened.Error != 0) {
      if (IsLinkRefusal(opened.Error)) {
        opened.Error = 0;
        opened.IsSymlink = true;
        result.LinkFolder =
            path.substr(0, static_cast<std::size_t>(parts[i].data() - path.data()) + parts[i].size());
      }
      return result;
    }
    folder = std::move(inner);
  }
  InputFile input;
  input.Folder = folder;
  input.Name = NativeFromText(parts.back());
  opened = OpenNamedInput(input, access, file);
  return result;
}

// One file's changes in the order undo stores them, a chunk at a time: back
// to front, so that a record whose signature ends in another's charset byte
// stands again before its own byte is tested; at one offset, the first old
// byte back where the last new one stands. Runs that share no span of the
// file (one batch each, or a few) are handed out as they are; those that do
// (a file met twice in one run, a log edited by hand) are spelt out first.
class StoreOrder {
 public:
  // Takes the runs, in the log's order.
  explicit StoreOrder(std::vector<ChangeRun>& logOrder) : Runs(logOrder) {
    std::sort(Runs.begin(), Runs.end(),
              [](const ChangeRun& a, const ChangeRun& b) { return a.First < b.First; });
    const auto overlaps = [](const ChangeRun& a, const ChangeRun& b) { return a.Last() >= b.First; };
    if (std::adjacent_find(Runs.begin(), Runs.end(), overlaps) == Runs.end()) {
      logOrder = std::vector<ChangeRun>();
      for (const ChangeRun& run : Runs) Count += run.Count;
      Chunk.reserve(std::min(Count, kStoreChunk));
      if (!Runs.empty()) InRun = Runs.back().Count;
      return;
    }
    Runs = std::vector<ChangeRun>();
    Overlapping = true;
    SpellOut(logOrder);
  }

  // The changes stored once equal offsets are one.
  std::size_t Size() const { return Count; }

  // The next chunk; empty at the end.
  std::span<const ByteChange> Next() {
    if (Overlapping) {
      const std::span<const ByteChange> chunk =
          std::span<const ByteChange>(Spelt).subspan(Handed, std::min(kStoreChunk, Spelt.size() - Handed));
      Handed += chunk.size();
      return chunk;
    }
    Chunk.clear();
    while (Chunk.size() < kStoreChunk && !Runs.empty()) {
      const ChangeRun& run = Runs.back();
      while (InRun != 0 && Chunk.size() < kStoreChunk)
        Chunk.push_back({run.At(--InRun), run.Expected, run.Value});
      if (InRun != 0) break;
      Runs.pop_back();
      if (!Runs.empty()) InRun = Runs.back().Count;
    }
    return Chunk;
  }

 private:
  // Sorted stably, so that the changes at one offset keep the log's order.
  void SpellOut(std::vector<ChangeRun>& logOrder) {
    std::size_t logged = 0;
    for (const ChangeRun& run : logOrder) logged += run.Count;
    Spelt.reserve(logged);
    for (const ChangeRun& run : logOrder)
      for (std::size_t i = 0; i < run.Count; ++i) Spelt.push_back({run.At(i), run.Expected, run.Value});
    logOrder = std::vector<ChangeRun>();
    std::stable_sort(Spelt.begin(), Spelt.end(),
                     [](const ByteChange& a, const ByteChange& b) { return a.Offset > b.Offset; });
    std::size_t kept = 0;
    for (const ByteChange& change : Spelt) {
      if (kept != 0 && Spelt[kept - 1].Offset == change.Offset) {
        Spelt[kept - 1].Expected = change.Expected;
      } else {
        Spelt[kept++] = change;
      }
    }
    Spelt.resize(kept);
    Count = kept;
  }

  bool Overlapping = false;
  std::vector<ChangeRun> Runs;  // apart, by offset; handed out from the back
  std::size_t InRun = 0;        // the last run's changes not handed out yet
  std::vector<ByteChange> Chunk;
  std::vector<ByteChange> Spelt;  // overlapping runs' changes, in store order
  std::size_t Handed = 0;
  std::size_t Count = 0;
};

// Puts one file's old bytes back (or, dry, tells what it would put back).
void UndoFile(const std::string& folder, LoggedFile& logged, bool dryRun, FileReport& report) {
  UndoTotals& totals = report.Totals;
  const std::string shown = ShownPathText(logged.Path);
  if (logged.Unreadable) {
    ++totals.FilesFailed;
    totals.Skipped += logged.Logged;
    return;
  }
  const auto leaveFile = [&](const std::string& why) {
    ++totals.FilesFailed;
    totals.Skipped += logged.Logged;
    report.Tell(shown + ": " + why + ": left as it is");
  };
  std::string path = logged.Path;
  if (!IsAbsolutePathText(logged.Path)) {
    path = folder;
    path += SeparatorAfter(folder);
    path += logged.Path;
  }
  const FileAccess access = dryRun ? FileAccess::Read : FileAccess::ReadWrite;
  PlatformFile file;
  const LoggedOpen opened = OpenComponentwise(path, access, file);
  const std::string problem = OpenFailureWords(opened.Opened, access, opened.LinkFolder);
  if (!problem.empty()) return leaveFile(problem);
  LoggedIdentity now;
  if (const SystemError error = IdentityOf(file, now.File, now.Size))
    return leaveFile("cannot tell which file it is: " + SystemReason(error));
  report.Bytes = now.Size;
  if (logged.Identity) {
    if (now.File != logged.Identity->File)
      return leaveFile("not the file the rewrite changed (another file has its name now)");
    if (now.Size != logged.Identity->Size)
      return leaveFile("changed since the rewrite: " + std::to_string(now.Size) + " bytes long, was " +
                       std::to_string(logged.Identity->Size));
  }
  StoreOrder order(logged.Runs);
  ChangeWriter writer(file, dryRun ? WriterMode::CheckOnly : WriterMode::Store);
  std::vector<LeftChange> left;
  std::size_t reported = 0;
  std::size_t unreported = 0;
  std::size_t handed = 0;  // the changes of the chunks before
  StoreResult result;
  for (std::span<const ByteChange> chunk = order.Next(); !chunk.empty(); chunk = order.Next()) {
    left.clear();
    result = writer.Store(chunk, left);
    totals.Restored += result.Stored + result.AlreadyHeld;
    totals.AlreadyHeld += result.AlreadyHeld;
    totals.Skipped += result.NoRecord + result.PastEnd;
    for (const LeftChange& change : left) {
      if (change.Reason == LeftReason::AlreadyHeld) continue;
      if (reported == kReportedPerFile) {
        ++unreported;
        continue;
      }
      ++reported;
      const ByteChange& wanted = chunk[change.Index];
      std::string why = change.Reason == LeftReason::PastEnd
                            ? "past the file's end now"
                            : "holds " + ByteText(change.Found) + ", not " + ByteText(wanted.Expected) +
                                  ", or no record stands there (changed since the rewrite)";
      report.Tell(shown + ": offset " + std::to_string(wanted.Offset) + ": " + why + ": left as it is");
    }
    if (result.Stop == StoreStop::Failed) break;
    handed += chunk.size();
  }
  if (unreported != 0)
    report.Tell(shown + ": " + Counted(unreported, "more byte") +
                " changed since the rewrite: left as they are");
  if (result.Stop == StoreStop::Failed) {
    const std::size_t notReached = order.Size() - handed - result.Consumed;
    ++totals.FilesFailed;
    totals.Skipped += notReached;
    report.Tell(shown + ": " + (dryRun ? "read failed (" : "write failed (") + Counted(notReached, "byte") +
                " not restored): " + SystemReason(result.Error));
  }
  if (const SystemError error = writer.Finish()) {
    if (result.Stop != StoreStop::Failed) ++totals.FilesFailed;
    report.Tell(shown + ": flushing to disk failed: " + SystemReason(error));
  }
}

// The files in the order undo takes them (the file changed last first), in
// chains: files that may be one file, the same path or the same logged
// identity, go in one chain, each after the one before, so that no two
// threads ever work on one file. Undo writes a file only where it is the
// identity logged, so files of two chains are two files. A log of version 1
// names no identity, so that any two of its paths may be one file: its
// files make one chain.
std::vector<std::vector<std::size_t>> ChainsOf(const std::vector<LoggedFile*>& order) {
  std::vector<std::size_t> leader(order.size());
  const auto find = [&](std::size_t at) {
    while (leader[at] != at) at = leader[at] = leader[leader[at]];
    return at;
  };
  std::unordered_map<std::string, std::size_t> byPath;
  std::unordered_map<FileIdentity, std::size_t, FileIdentityHash> byIdentity;
  std::optional<std::size_t> unidentified;
  for (std::size_t at = 0; at < order.size(); ++at) {
    leader[at] = at;
    const LoggedFile& file = *order[at];
    if (file.Unreadable) continue;  // stores nothing: it may go anywhere
    const auto join = [&](std::size_t other) {
      // The earlier file leads, so that a chain's leader is its first file.
      const std::size_t a = find(other);
      const std::size_t b = find(at);
      if (a != b) leader[std::max(a, b)] = std::min(a, b);
    };
    if (const auto [seen, added] = byPath.try_emplace(file.Path, at); !added) join(seen->second);
    if (!file.Identity) {
      if (unidentified) join(*unidentified);
      unidentified = at;
    } else if (const auto [seen, added] = byIdentity.try_emplace(file.Identity->File, at); !added) {
      join(seen->second);
    }
  }
  std::vector<std::vector<std::size_t>> chains;
  std::vector<std::size_t> chainOf(order.size());
  for (std::size_t at = 0; at < order.size(); ++at) {
    const std::size_t first = find(at);
    if (first == at) {
      chainOf[at] = chains.size();
      chains.emplace_back();
    }
    chains[chainOf[first]].push_back(at);
  }
  return chains;
}

// The files of a log undone on a few threads, a monitor: the lock guards
// which chain goes next, which files are done and how many workers still
// run; the teller, on the calling thread, waits for a file done or a worker
// gone, tells each file's messages in the log's order and draws the progress.
class UndoRun {
 public:
  UndoRun(const std::string& folder, const std::vector<LoggedFile*>& order, bool dryRun,
          StopRequested stopRequested)
      : Folder(folder),
        Order(order),
        DryRun(dryRun),
        Stop(stopRequested),
        Chains(ChainsOf(order)),
        Reports(order.size()) {}

  std::size_t ChainCount() const { return Chains.size(); }

  // On the calling thread before a worker starts, so that the teller never
  // finds the workers gone while another is still to come.
  void Enlist() {
    const std::lock_guard<Mutex> hold(Lock);
    ++Running;
  }

  // A worker's end, or a worker that could not start.
  void Leave() {
    const std::lock_guard<Mutex> hold(Lock);
    --Running;
    FileEnded.notify_one();
  }

  // A worker's body: takes chains until none is left or a stop is asked.
  void Work() {
    std::unique_lock<Mutex> hold(Lock);
    const std::vector<std::size_t>* chain = nullptr;
    std::size_t next = 0;
    while (true) {
      // Every chain was listed before the first worker started, so a worker
      // that finds none left may go: no work can appear after it.
      if (chain == nullptr || next == chain->size()) {
        if (NextChain == Chains.size()) break;
        chain = &Chains[NextChain++];
        next = 0;
      }
      if (StopAsked()) break;
      const std::size_t at = (*chain)[next++];
      hold.unlock();
      FileReport report;
      UndoFile(Folder, *Order[at], DryRun, report);
      hold.lock();
      BytesDone += report.Bytes;
      Reports[at].Report = std::move(report);
      Reports[at].Done = true;
      ++FilesDone;
      FileEnded.notify_one();
    }
    hold.unlock();
    Leave();
  }

  // The teller: each file's messages as its turn comes, the progress line
  // erased before them; returns the totals and counts the files never begun.
  UndoTotals Tell(ProgressLine& progress, std::size_t& notDone) {
    UndoTotals totals;
    std::size_t told = 0;
    RunProgress now;
    std::unique_lock<Mutex> hold(Lock);
    while (true) {
      const std::size_t from = told;
      while (told < Reports.size() && Reports[told].Done) ++told;
      const std::size_t seenDone = FilesDone;
      now = {seenDone, Reports.size(), true, BytesDone, 0};
      // Workers leave only once they begin no more files, each after the
      // file it began is done: with none running, nothing more is done.
      const bool ended = Running == 0;
      hold.unlock();
      // The reports up to `told` are done, and no worker touches a report done.
      for (std::size_t at = from; at < told; ++at) totals += Show(Reports[at].Report, progress, now);
      if (ended) break;
      progress.Update(now);
      hold.lock();
      FileEnded.wait(hold, [&] { return FilesDone != seenDone || Running == 0; });
    }
    // After a stop, the files done past one never begun.
    notDone = 0;
    for (std::size_t at = told; at < Reports.size(); ++at) {
      if (Reports[at].Done) {
        totals += Show(Reports[at].Report, progress, now);
      } else {
        ++notDone;
      }
    }
    progress.Erase();
    return totals;
  }

 private:
  struct Slot {
    FileReport Report;
    bool Done = false;
  };

  // Under the lock: the one place where a request to stop ends the run.
  bool StopAsked() {
    if (!Stopped && Stop != nullptr && Stop()) Stopped = true;
    return Stopped;
  }

  // The line drawn again after the messages, so that it stays in sight while many are told.
  static const UndoTotals& Show(const FileReport& report, ProgressLine& progress, const RunProgress& now) {
    if (!report.Messages.empty()) {
      progress.Erase();
      WriteAll(StandardStream::Error, report.Messages);
      progress.Update(now);
    }
    return report.Totals;
  }

  const std::string& Folder;
  const std::vector<LoggedFile*>& Order;
  const bool DryRun;
  const StopRequested Stop;
  const std::vector<std::vector<std::size_t>> Chains;

  Mutex Lock;
  ConditionVariable FileEnded;  // a file done, or a worker gone
  std::size_t NextChain = 0;
  std::size_t Running = 0;
  std::size_t FilesDone = 0;
  std::uint64_t BytesDone = 0;
  bool Stopped = false;
  std::vector<Slot> Reports;  // in Order's order
};

// Threads joined as they go out of scope, so that none outlives its work.
class Workers {
 public:
  Workers() = default;
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;
  ~Workers() {
    for (Thread& thread : Threads) thread.join();
  }

  bool Start(std::function<void()> body) {
    Thread thread;
    if (!thread.Start(std::move(body))) return false;
    Threads.push_back(std::move(thread));
    return true;
  }
  std::size_t Count() const { return Threads.size(); }

 private:
  std::vector<Thread> Threads;
};

}  // namespace

int RunUndo(const Argument& log, bool dryRun, StopRequested stopRequested) {
  ParsedLog parsed = ReadLog(log);
  if (!parsed.Readable) return kExitFileFailed;
  // The file changed last is put back first.
  std::vector<LoggedFile*> order;
  for (LoggedFile& file : parsed.Files) order.push_back(&file);
  std::sort(order.begin(), order.end(),
            [](const LoggedFile* a, const LoggedFile* b) { return a->LastSeen > b->LastSeen; });
  UndoRun run(parsed.Folder, order, dryRun, stopRequested);
  ProgressLine progress(OutputUse::None);
  UndoTotals totals;
  std::size_t notDone = 0;
  {
    Workers workers;
    const std::size_t cores = Thread::UsableProcessors();
    const std::size_t wanted = std::min({kUndoWorkers, cores, run.ChainCount()});
    for (std::size_t i = 0; i < wanted; ++i) {
      run.Enlist();
      if (!workers.Start([&run] { run.Work(); })) {
        run.Leave();
        break;
      }
    }
    // No thread to be had: this one does the work, then tells it.
    if (workers.Count() == 0) {
      run.Enlist();
      run.Work();
    }
    totals = run.Tell(progress, notDone);
  }
  std::string summary = std::string(dryRun ? "dry run, nothing written: " : "") +
                        Counted(totals.Restored, "byte") + (dryRun ? " would be restored, " : " restored, ") +
                        std::to_string(totals.Skipped) + " skipped, " + Counted(totals.FilesFailed, "file") +
                        " failed";
  if (parsed.UnreadableLines != 0)
    summary += ", " + Counted(parsed.UnreadableLines, "log line") + " unreadable";
  if (notDone != 0) summary += ", " + Counted(notDone, "file") + " not done";
  const InterruptSeen interrupt = FirstInterrupt();
  if (interrupt.ExitCode != 0)
    Say(std::string("interrupted (") + interrupt.Name +
        "): the files begun were finished, no other was begun");
  // Undone before (a second undo, or one after a run that was killed): say so, not only "restored".
  if (totals.Restored != 0 && totals.AlreadyHeld == totals.Restored)
    Say(std::string("nothing left to do: ") +
        (totals.Restored == 1 ? "the byte" : "all " + Counted(totals.Restored, "byte")) +
        " of the log already held " + (totals.Restored == 1 ? "its old value" : "their old values"));
  Say(summary);
  if (interrupt.ExitCode != 0) return interrupt.ExitCode;
  const bool clean =
      totals.Skipped == 0 && totals.FilesFailed == 0 && parsed.UnreadableLines == 0 && notDone == 0;
  return clean ? kExitOk : kExitFileFailed;
}

}  // namespace glyphwright::cli
