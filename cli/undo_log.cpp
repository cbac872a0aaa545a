// The undo log and the undo command.
//
// The log is plain ASCII text, one item a line, each line ending in "\n":
//
//   glyphwright-cli undo log 1        what this is, and the format's version
//   folder PATH                       the working folder of the run
//   file PATH                         a file about to change; the lines below are its bytes
//   OFFSET OLD NEW                    a byte: decimal offset, old and new value in two hex digits
//   ...
//   end                               the run finished and closed the log
//
// PATH is the path as the rows show it (relative ones below the folder line),
// with "\\" for a backslash and "\xHH" for a space, a control byte, 0x7F and
// every byte above it, so that any name reads back byte for byte. A file
// appears once for every batch of changes the rewrite recorded, always
// before those bytes changed. Undo reads the log back to front: for each byte
// it puts OLD back where the byte is still NEW and leaves (and reports) any
// other. A line that was cut short (the run ended while writing it) was never
// acted on and is left out; any other line that cannot be read leaves its
// file alone entirely.
#include "undo_log.h"

#include <algorithm>
#include <charconv>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "inputs_system.h"
#include "platform.h"
#include "shown_path.h"
#include "threads.h"
#include "undo_log_system.h"

namespace glyphwright::cli {
namespace {

constexpr std::string_view kHeader = "glyphwright-cli undo log 1";
constexpr std::string_view kFolderTag = "folder ";
constexpr std::string_view kFileTag = "file ";
constexpr std::string_view kEnd = "end";
constexpr std::string_view kUndoPrefix = "glyphwright-cli: undo: ";
constexpr char kHexDigits[] = "0123456789ABCDEF";
constexpr unsigned char kFirstPlain = 0x21;
constexpr unsigned char kLastPlain = 0x7E;
constexpr int kHexBase = 16;
constexpr std::size_t kReportedPerFile = 10;  // bytes left alone named one by one, then counted

void AppendHexByte(std::string& text, std::uint8_t byte) {
  text += kHexDigits[byte >> 4];
  text += kHexDigits[byte & 0x0F];
}

std::string EscapedPath(std::string_view path) {
  std::string escaped;
  for (const char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\\') {
      escaped += "\\\\";
    } else if (byte >= kFirstPlain && byte <= kLastPlain) {
      escaped += c;
    } else {
      escaped += "\\x";
      AppendHexByte(escaped, byte);
    }
  }
  return escaped;
}

std::optional<std::uint8_t> HexByte(std::string_view digits) {
  if (digits.size() != 2) return std::nullopt;
  unsigned value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, kHexBase);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return static_cast<std::uint8_t>(value);
}

std::optional<std::string> UnescapedPath(std::string_view escaped) {
  std::string path;
  for (std::size_t i = 0; i < escaped.size(); ++i) {
    const auto byte = static_cast<unsigned char>(escaped[i]);
    if (byte < kFirstPlain || byte > kLastPlain) return std::nullopt;
    if (escaped[i] != '\\') {
      path += escaped[i];
      continue;
    }
    if (escaped.substr(i + 1, 1) == "\\") {
      path += '\\';
      ++i;
      continue;
    }
    if (escaped.substr(i + 1, 1) != "x") return std::nullopt;
    const std::optional<std::uint8_t> value = HexByte(escaped.substr(i + 2, 2));
    if (!value) return std::nullopt;
    path += static_cast<char>(*value);
    i += 3;
  }
  if (path.empty()) return std::nullopt;
  return path;
}

// "OFFSET OLD NEW", as undo stores it: the new byte expected, the old put back.
std::optional<ByteChange> ParseChange(std::string_view line) {
  const std::size_t firstSpace = line.find(' ');
  if (firstSpace == std::string_view::npos || line.size() != firstSpace + 6 || line[firstSpace + 3] != ' ')
    return std::nullopt;
  std::uint64_t offset = 0;
  const auto [end, error] = std::from_chars(line.data(), line.data() + firstSpace, offset);
  if (firstSpace == 0 || error != std::errc() || end != line.data() + firstSpace) return std::nullopt;
  const std::optional<std::uint8_t> old = HexByte(line.substr(firstSpace + 1, 2));
  const std::optional<std::uint8_t> changed = HexByte(line.substr(firstSpace + 4, 2));
  if (!old || !changed) return std::nullopt;
  return ByteChange{offset, *changed, *old};
}

void Say(const std::string& text) {
  WriteAll(StandardStream::Error, std::string(kUndoPrefix) + text + "\n");
}

std::string ByteText(std::uint8_t byte) {
  std::string text = "0x";
  AppendHexByte(text, byte);
  return text;
}

std::string Counted(std::size_t count, std::string_view one, std::string_view many) {
  return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

// One file of the log: every byte recorded for it, in the log's order.
struct LoggedFile {
  std::string Path;
  std::vector<ByteChange> Changes;  // as undo stores them
  bool Unreadable = false;          // a line of it could not be read: left alone
  std::size_t LastSeen = 0;         // its last batch's position in the log
};

struct UndoTotals {
  std::size_t Restored = 0;
  std::size_t Skipped = 0;
  std::size_t FilesFailed = 0;
};

struct ParsedLog {
  bool Readable = false;  // the header and folder lines were there
  bool Ended = false;
  bool Faulty = false;  // some line could not be read
  std::string Folder;
  std::vector<LoggedFile> Files;  // in the order they first appear
};

class LogParser {
 public:
  explicit LogParser(std::string_view logName) : LogName(logName) {}

  ParsedLog Parse(std::string_view text) {
    std::size_t lineNumber = 0;
    LoggedFile* current = nullptr;
    bool inUnreadableBlock = false;
    while (!text.empty()) {
      ++lineNumber;
      const std::size_t lineEnd = text.find('\n');
      if (lineEnd == std::string_view::npos) {
        Say(Where(lineNumber) +
            "cut short (the run stopped while writing it, before changing those bytes): left out");
        break;
      }
      const std::string_view line = text.substr(0, lineEnd);
      text.remove_prefix(lineEnd + 1);
      if (lineNumber == 1) {
        if (line != kHeader) {
          Say(Where(lineNumber) +
              "not an undo log of glyphwright-cli (or not of this version): nothing undone");
          return {};
        }
        continue;
      }
      if (lineNumber == 2) {
        if (!line.starts_with(kFolderTag) || !Escaped(line.substr(kFolderTag.size()), Result.Folder)) {
          Say(Where(lineNumber) + "no working folder: nothing undone");
          return {};
        }
        Result.Readable = true;
        continue;
      }
      if (Result.Ended) {
        Faulty(lineNumber, line, nullptr);
        continue;
      }
      if (line == kEnd) {
        Result.Ended = true;
        continue;
      }
      if (line.starts_with(kFileTag)) {
        std::string path;
        inUnreadableBlock = !Escaped(line.substr(kFileTag.size()), path);
        current = inUnreadableBlock ? nullptr : &FileFor(path);
        if (inUnreadableBlock) Faulty(lineNumber, line, nullptr);
        if (current != nullptr) current->LastSeen = ++Batches;
        continue;
      }
      const std::optional<ByteChange> change = ParseChange(line);
      if (!change || current == nullptr) {
        // The changes of a file line that could not be read have been reported with it.
        if (!(change && inUnreadableBlock)) Faulty(lineNumber, line, current);
        continue;
      }
      current->Changes.push_back(*change);
    }
    if (Result.Readable && !Result.Ended)
      Say(ShownPathText(LogName) +
          ": no end line: the run that wrote it did not finish; undoing what it recorded");
    return std::move(Result);
  }

 private:
  std::string Where(std::size_t lineNumber) const {
    return ShownPathText(LogName) + ":" + std::to_string(lineNumber) + ": ";
  }

  static bool Escaped(std::string_view text, std::string& path) {
    std::optional<std::string> unescaped = UnescapedPath(text);
    if (!unescaped) return false;
    path = std::move(*unescaped);
    return true;
  }

  LoggedFile& FileFor(const std::string& path) {
    const auto [at, added] = Index.try_emplace(path, Result.Files.size());
    if (added) Result.Files.push_back({path, {}, false, 0});
    return Result.Files[at->second];
  }

  void Faulty(std::size_t lineNumber, std::string_view line, LoggedFile* file) {
    Result.Faulty = true;
    std::string text = Where(lineNumber) + "cannot read \"" + ShownPathText(line) + "\"";
    if (file != nullptr) {
      file->Unreadable = true;
      text += ": " + ShownPathText(file->Path) + " is left as it is";
    }
    Say(text);
  }

  std::string_view LogName;
  ParsedLog Result;
  std::unordered_map<std::string, std::size_t> Index;
  std::size_t Batches = 0;
};

SystemError ReadWhole(const Argument& log, std::string& text) {
  PlatformFile file;
  if (const SystemError error = file.Open(log.Raw, FileAccess::Read)) return error;
  constexpr std::size_t kChunk = 1u << 20;
  std::size_t filled = 0;
  while (true) {
    text.resize(filled + kChunk);
    const IoResult read = file.Read({reinterpret_cast<std::uint8_t*>(text.data()) + filled, kChunk});
    filled += read.Count;
    if (read.Error != 0) return read.Error;
    if (read.Count < kChunk) break;
  }
  text.resize(filled);
  return 0;
}

// Puts one file's old bytes back.
void UndoFile(const std::string& folder, LoggedFile& logged, UndoTotals& totals) {
  const std::string shown = ShownPathText(logged.Path);
  if (logged.Unreadable) {
    ++totals.FilesFailed;
    return;
  }
  const std::string path = IsAbsolutePathText(logged.Path) ? logged.Path : JoinPathText(folder, logged.Path);
  PlatformFile file;
  const OpenedInput opened = OpenPathNoFollow(NativeFromText(path), FileAccess::ReadWrite, file);
  if (opened.Error != 0 || opened.NotRegular || opened.IsSymlink) {
    ++totals.FilesFailed;
    if (opened.IsSymlink) {
      Say(shown + ": a symlink now, not followed: left as it is");
    } else if (opened.NotRegular) {
      Say(shown + ": not a regular file now: left as it is");
    } else {
      Say(shown + ": cannot open for reading and writing: " + SystemReason(opened.Error));
    }
    return;
  }
  // Back to front, and at one offset the later change first.
  std::vector<ByteChange>& changes = logged.Changes;
  std::reverse(changes.begin(), changes.end());
  std::stable_sort(changes.begin(), changes.end(),
                   [](const ByteChange& a, const ByteChange& b) { return a.Offset < b.Offset; });
  ChangeWriter writer(file);
  std::vector<std::size_t> leftAlone;
  const StoreResult result = writer.Store(changes, leftAlone);
  totals.Restored += result.Stored;
  totals.Skipped += result.Changed;
  for (std::size_t i = 0; i < leftAlone.size() && i < kReportedPerFile; ++i) {
    const ByteChange& change = changes[leftAlone[i]];
    Say(shown + ": offset " + std::to_string(change.Offset) + " no longer holds " +
        ByteText(change.Expected) + " (changed since the rewrite): left as it is");
  }
  if (leftAlone.size() > kReportedPerFile)
    Say(shown + ": " + Counted(leftAlone.size() - kReportedPerFile, "more byte", "more bytes") +
        " changed since the rewrite: left as they are");
  const std::size_t notReached = changes.size() - result.Consumed;
  if (result.Stop == StoreStop::FileShrank) {
    totals.Skipped += notReached;
    Say(shown + ": shorter than it was: " + Counted(notReached, "byte", "bytes") + " past its end left out");
  } else if (result.Stop == StoreStop::Failed) {
    ++totals.FilesFailed;
    Say(shown + ": write failed (" + Counted(notReached, "byte", "bytes") +
        " not restored): " + SystemReason(result.Error));
  }
  if (const SystemError error = writer.Finish()) {
    if (result.Stop != StoreStop::Failed) ++totals.FilesFailed;
    Say(shown + ": flushing to disk failed: " + SystemReason(error));
  }
}

}  // namespace

struct UndoLog::State {
  PlatformFile File;
  Mutex Lock;
  bool Open = false;
};

UndoLog::UndoLog() : Impl(std::make_unique<State>()) {}

UndoLog::~UndoLog() = default;

SystemError UndoLog::Create(const Argument& path) {
  std::string folder;
  if (const SystemError error = CurrentFolderText(folder)) return error;
  if (const SystemError error = CreateNewFile(path.Raw, Impl->File)) return error;
  Impl->Open = true;
  const std::string head = std::string(kHeader) + "\n" + std::string(kFolderTag) + EscapedPath(folder) + "\n";
  return Impl->File.Write({reinterpret_cast<const std::uint8_t*>(head.data()), head.size()}).Error;
}

SystemError UndoLog::Record(const InputFile& input, std::span<const ByteChange> changes) {
  if (changes.empty()) return 0;
  std::string text = std::string(kFileTag) + EscapedPath(input.ShownPath) + "\n";
  for (const ByteChange& change : changes) {
    text += std::to_string(change.Offset);
    text += ' ';
    AppendHexByte(text, change.Expected);
    text += ' ';
    AppendHexByte(text, change.Value);
    text += '\n';
  }
  // One write for the whole entry, so that entries of several threads never mix.
  const std::lock_guard<Mutex> hold(Impl->Lock);
  return Impl->File.Write({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}).Error;
}

SystemError UndoLog::Close() {
  const std::lock_guard<Mutex> hold(Impl->Lock);
  if (!Impl->Open) return 0;
  Impl->Open = false;
  const std::string end = std::string(kEnd) + "\n";
  SystemError error = Impl->File.Write({reinterpret_cast<const std::uint8_t*>(end.data()), end.size()}).Error;
  if (error == 0) error = Impl->File.Flush();
  Impl->File.Close();
  return error;
}

int RunUndo(const Argument& log) {
  std::string text;
  if (const SystemError error = ReadWhole(log, text)) {
    Say(ShownPathText(log.Text) + ": cannot read the log: " + SystemReason(error));
    return kExitFileFailed;
  }
  ParsedLog parsed = LogParser(log.Text).Parse(text);
  if (!parsed.Readable) return kExitFileFailed;
  text = {};
  // The file changed last is put back first.
  std::vector<LoggedFile*> order;
  for (LoggedFile& file : parsed.Files) order.push_back(&file);
  std::sort(order.begin(), order.end(),
            [](const LoggedFile* a, const LoggedFile* b) { return a->LastSeen > b->LastSeen; });
  UndoTotals totals;
  for (LoggedFile* file : order) UndoFile(parsed.Folder, *file, totals);
  Say(Counted(totals.Restored, "byte", "bytes") + " restored, " + std::to_string(totals.Skipped) +
      " skipped, " + Counted(totals.FilesFailed, "file", "files") + " failed");
  const bool clean = totals.Skipped == 0 && totals.FilesFailed == 0 && !parsed.Faulty;
  return clean ? kExitOk : kExitFileFailed;
}

}  // namespace glyphwright::cli
