// rewrite: one pass per file. Each file is scanned once; the first record
// that needs a change opens it for writing, and only bytes that differ are
// stored, slice by slice in order, after the undo log has them.
#include <algorithm>
#include <atomic>

#include "code_page.h"
#include "command_steps.h"
#include "commands.h"
#include "dry_run_sights.h"
#include "failure_words.h"
#include "interrupts.h"
#include "pipeline.h"
#include "platform.h"
#include "row_format.h"
#include "row_format_json.h"
#include "shown_path.h"
#include "undo_log.h"

namespace glyphwright::cli {
namespace {

std::string Counted(std::uint64_t count, std::string_view noun) {
  return std::to_string(count) + " " + std::string(noun) + (count == 1 ? "" : "s");
}

struct RewriteSettings {
  CharsetChoice Choice;
  std::vector<std::string> Faces;
  std::vector<std::string> SkippedFaces;
  bool DryRun = false;
  bool ChangedOnly = false;
  UndoLog* Log = nullptr;
  OutputStyle Style;

  bool FaceChosen(std::string_view face, std::uint8_t charset) const {
    return FacesChoose(Faces, SkippedFaces, face, charset);
  }
};

// What the rewrite keeps of a unit beside its rows.
struct RewriteUnit final : UnitPayload {
  // The bytes to change, and where each one's row starts and ends in the rows.
  std::vector<ByteChange> Changes;
  std::vector<std::size_t> ChangeRows;
  std::vector<std::size_t> ChangeRowEnds;
  // A dry run's instead: where the bytes are, in a few bytes for evenly spaced records.
  ChangedOffsets DryChanges;
  std::uint64_t AlreadySet = 0;
  bool ChangesLogged = false;  // set by Prepare
  SystemError LogError = 0;
  bool Wrote = false;  // bytes of the file were stored
  // The bytes the records were found in, from file offset ScannedFrom.
  std::span<const std::uint8_t> Scanned;
  std::uint64_t ScannedFrom = 0;

  void Reset() override {
    Changes.clear();
    DryChanges.Clear();
    ChangeRows.clear();
    ChangeRowEnds.clear();
    AlreadySet = 0;
    ChangesLogged = false;
    LogError = 0;
    Wrote = false;
    Scanned = {};
    ScannedFrom = 0;
  }
  std::size_t BytesHeld() const override {
    return Changes.size() * sizeof(ByteChange) + ChangeRows.size() * sizeof(std::size_t) * 2 +
           DryChanges.BytesHeld();
  }
};

RewriteUnit& UnitOf(SliceOutput& out) {
  if (out.Payload == nullptr) out.Payload = std::make_unique<RewriteUnit>();
  return static_cast<RewriteUnit&>(*out.Payload);
}

const RewriteUnit* UnitOf(const SliceOutput& out) {
  return static_cast<const RewriteUnit*>(out.Payload.get());
}

// A changed file whose rows had not all reached the reader when last looked at.
struct UntoldFile {
  std::uint64_t PrintNumber = 0;  // which file it is in print order, from 1
  std::string Path;
  std::uint64_t RowsFrom = 0;  // in the bytes of rows the console took
  std::uint64_t RowsEnd = 0;
};

// Lets go of those whose rows a reader has now and, once the output has failed, names the
// others (each once: they are let go of too).
void NameUntold(Console& console, std::vector<UntoldFile>& untold) {
  if (untold.empty()) return;
  // Rows are told once a reader has them, not once a pipe has taken them in.
  const std::uint64_t delivered = console.Consumed();
  std::size_t told = 0;
  while (told < untold.size() && untold[told].RowsEnd <= delivered) ++told;
  untold.erase(untold.begin(), untold.begin() + static_cast<std::ptrdiff_t>(told));
  if (console.OutputError() == 0) return;
  for (const UntoldFile& file : untold) {
    const bool inPart = file.RowsFrom < delivered;
    console.Report(ShownPathText(file.Path) + (inPart ? ": rewritten, but only part of its rows were written"
                                                      : ": rewritten, but its rows were not written"));
  }
  untold.clear();
}

// Where a unit's counts go in its tally.
enum RewriteTally : std::size_t { kRewritten, kAlreadySet, kSkipped };

class RewriteWork final : public FileWork {
 public:
  RewriteWork(const InputFile& input, PlatformFile& reader, std::string prefix,
              const RewriteSettings& settings, DryRunSights& sights)
      : Input(input), Reader(reader), Prefix(std::move(prefix)), Settings(settings), Sights(sights) {
    // A dry run writes nothing: a later sight of the same file sees what the earlier ones would have left.
    std::uint64_t size = 0;
    if (Settings.DryRun && IdentityOf(reader, Identity, size) == 0) {
      HasIdentity = true;
      Sights.Earlier(Identity, EarlierChanges);
    }
    if (Settings.Style.Json) {
      Prefix = JsonPathField(input.ShownPath);
    } else if (Settings.Style.NullAfterPath && !Prefix.empty()) {
      Prefix = input.ShownPath + '\0';
    }
  }

  void OnRecord(const FontRecord& record, SliceOutput& out) override {
    const std::uint8_t to = Settings.Choice.To;
    const bool chosen = Chosen(record.CharsetByte, record.Face);
    const bool changes = chosen && record.CharsetByte != to;
    std::string faceAfter;
    FontRecord after = AfterChanges(record, out, faceAfter);
    after.CharsetByte = changes ? to : record.CharsetByte;
    RewriteUnit& unit = UnitOf(out);
    if (changes) {
      // A dry run shows no row as it stands and cuts the rows at the first change only.
      const bool placed = !Settings.DryRun || unit.ChangeRows.empty();
      if (placed) unit.ChangeRows.push_back(out.Rows.Size());
      if (Settings.DryRun) {
        unit.DryChanges.Append(record.Offset);
      } else {
        unit.Changes.push_back({record.Offset, record.CharsetByte, to});
      }
      AppendRewriteRow(out.Rows, after, record.CharsetByte, true);
      if (placed) unit.ChangeRowEnds.push_back(out.Rows.Size());
      return;
    }
    if (chosen) ++unit.AlreadySet;
    AppendRewriteRow(out.Rows, after, record.CharsetByte, false);
  }

  bool Commits() const override { return true; }

  void BeforeScan(std::uint64_t offset, std::span<std::uint8_t> bytes, SliceOutput& out) override {
    OverlayChanges(EarlierChanges, Settings.Choice.To, offset, bytes);
    RewriteUnit& unit = UnitOf(out);
    unit.Scanned = bytes;
    unit.ScannedFrom = offset;
  }

  void Commit(SliceOutput& out) override {
    RewriteUnit& unit = UnitOf(out);
    if (unit.Changes.empty() && unit.DryChanges.Empty()) {
      out.Tally[kAlreadySet] += unit.AlreadySet;
      return;
    }
    if (!Writable && !OpenForWriting(out)) return;
    if (Settings.DryRun) {
      if (HasIdentity) Sights.Keep(Identity, unit.DryChanges);
      out.Tally[kRewritten] += unit.DryChanges.Size();
      out.Tally[kAlreadySet] += unit.AlreadySet;
      return;
    }
    if (Settings.Log != nullptr) {
      SystemError error =
          unit.ChangesLogged ? unit.LogError : Settings.Log->Record(Input, Reader, unit.Changes);
      // Once the log failed, nothing more is stored, whoever recorded first.
      if (error == 0) error = Settings.Log->Failure();
      if (error != 0) {
        out.StopsRun = true;
        return EndBefore(0, out,
                         Shown() + ": " + WhatWasChanged() + ": cannot write the undo log: " +
                             SystemReason(error) + "; no byte is changed after this");
      }
    }
    std::vector<LeftChange> left;
    const StoreResult stored = Writer->Store(unit.Changes, left);
    StoredHere += stored.Stored;
    if (stored.Stored != 0) unit.Wrote = true;
    out.Tally[kRewritten] += stored.Stored;
    // Set since the scan, by an earlier sight of the same file or by someone else: as asked.
    out.Tally[kAlreadySet] += unit.AlreadySet + stored.AlreadyHeld;
    out.Tally[kSkipped] += stored.NoRecord;
    const auto pastEnd = std::find_if(left.begin(), left.end(),
                                      [](const LeftChange& c) { return c.Reason == LeftReason::PastEnd; });
    std::size_t end = stored.Stop == StoreStop::Failed ? stored.Consumed : unit.Changes.size();
    if (pastEnd != left.end()) end = std::min(end, pastEnd->Index);
    ShowAsTheyStand(out, left, end);
    if (stored.NoRecord != 0) {
      out.Messages.push_back(Shown() + ": " + Counted(stored.NoRecord, "record") +
                             " changed by someone else since the scan (no longer as scanned), left alone");
    }
    if (stored.Stop == StoreStop::Failed) {
      EndBefore(end, out, Shown() + ": write failed: " + SystemReason(stored.Error));
    } else if (pastEnd != left.end()) {
      EndBefore(end, out,
                Shown() + ": the file shrank during the rewrite; nothing written at or past its new end");
    }
  }

  // The log lines of a slice are written beside other slices' once the file
  // is open for writing (so that a file that cannot be written logs nothing),
  // so that one flush covers many batches.
  void Prepare(SliceOutput& out) override {
    RewriteUnit& unit = UnitOf(out);
    if (Settings.Log == nullptr || unit.Changes.empty() || !Writable.load()) return;
    unit.LogError = Settings.Log->Record(Input, Reader, unit.Changes);
    unit.ChangesLogged = true;
  }

  void Finish(SliceOutput& out) override {
    if (Writer == nullptr) return;
    const SystemError error = Writer->Finish();
    Writer.reset();
    WriterFile.Close();
    if (error != 0) {
      out.Messages.push_back(Shown() + ": flushing to disk failed: " + SystemReason(error));
      out.Failed = true;
    }
  }

 private:
  std::string Shown() const { return ShownPathText(Input.ShownPath); }

  bool Chosen(std::uint8_t byte, std::string_view face) const {
    return Settings.Choice.Selects(byte) && Settings.FaceChosen(face, byte);
  }

  void AppendRewriteRow(TextBuffer& rows, const FontRecord& record, std::uint8_t old, bool changed) const {
    if (Settings.Style.Json) {
      if (changed || !Settings.ChangedOnly)
        AppendJsonRewrittenRecord(rows, Prefix, record, old, record.CharsetByte, changed);
    } else if (Settings.ChangedOnly) {
      if (changed) AppendChangedRow(rows, Prefix, record, old, record.CharsetByte);
    } else {
      AppendRow(rows, Prefix, record, record.CharsetByte);
    }
  }

  // Whether this run changes the record whose charset byte is at `at` in the
  // scanned bytes: the decision depends only on bytes at and after it, which
  // no earlier change of the file reaches.
  bool WillChange(std::span<const std::uint8_t> bytes, std::size_t at) const {
    if (bytes.size() - at < kRecordHeadSize || !SignatureAfter(bytes.data() + at)) return false;
    if (bytes[at] == Settings.Choice.To) return false;
    std::string_view face;
    if (bytes.size() - at > kLengthFromCharset) {
      const std::size_t length =
          std::min<std::size_t>(bytes[at + kLengthFromCharset], bytes.size() - at - kFaceFromCharset);
      face = {reinterpret_cast<const char*>(bytes.data() + at + kFaceFromCharset), length};
    }
    return Chosen(bytes[at], face);
  }

  // The record as it stands once the file's changes are made: the charset
  // byte of another record may be its length byte or lie in its face. Keeps
  // the record as found unless one does.
  FontRecord AfterChanges(const FontRecord& record, const SliceOutput& out, std::string& face) const {
    const RewriteUnit* unit = UnitOf(out);
    if (unit == nullptr || unit->Scanned.empty() || record.Offset < unit->ScannedFrom) return record;
    const std::span<const std::uint8_t> bytes = unit->Scanned;
    const auto at = static_cast<std::size_t>(record.Offset - unit->ScannedFrom);
    const std::size_t lengthAt = at + kLengthFromCharset;
    if (lengthAt >= bytes.size()) return record;
    const std::uint8_t to = Settings.Choice.To;
    const bool lengthChanges = WillChange(bytes, lengthAt);
    const std::size_t length = lengthChanges ? to : bytes[lengthAt];
    const std::size_t faceEnd = std::min(bytes.size(), lengthAt + 1 + length);
    // A charset byte in the face has its signature's 0x03 right after it.
    const auto embedded = [&](std::size_t i) {
      return bytes.size() - i >= kRecordHeadSize && bytes[i + 1] == FontRecordSignature[0] &&
             WillChange(bytes, i);
    };
    bool any = lengthChanges;
    for (std::size_t i = lengthAt + 1; i < faceEnd && !any; ++i) any = embedded(i);
    if (!any) return record;
    face.assign(reinterpret_cast<const char*>(bytes.data() + lengthAt + 1), faceEnd - lengthAt - 1);
    for (std::size_t i = lengthAt + 1; i < faceEnd; ++i)
      if (embedded(i)) face[i - lengthAt - 1] = static_cast<char>(to);
    FontRecord after = record;
    after.Face = face;
    return after;
  }

  // Rows of changes the writer left (someone changed the record since the
  // scan) show the record as it stands; from change `end` on nothing shows.
  void ShowAsTheyStand(SliceOutput& out, const std::vector<LeftChange>& left, std::size_t end) {
    RewriteUnit& unit = UnitOf(out);
    const std::size_t cutAt = end < unit.ChangeRows.size() ? unit.ChangeRows[end] : out.Rows.Size();
    const std::string_view old = out.Rows.View();
    TextBuffer rows;
    std::size_t copied = 0;
    for (const LeftChange& change : left) {
      if (change.Index >= end || change.Reason == LeftReason::PastEnd) continue;
      rows.Append(old.substr(copied, unit.ChangeRows[change.Index] - copied));
      copied = unit.ChangeRowEnds[change.Index];
      std::string face;
      const FontRecord standing = RecordAsItStands(unit.Changes[change.Index].Offset, change.Found, face);
      AppendRewriteRow(rows, standing, change.Found, false);
    }
    if (copied == 0 && cutAt == out.Rows.Size()) return;
    rows.Append(old.substr(copied, cutAt - copied));
    out.Rows = std::move(rows);
    // The cut is made: the rows from change `end` on are gone already.
    unit.ChangeRows.resize(std::min(end, unit.ChangeRows.size()));
  }

  FontRecord RecordAsItStands(std::uint64_t offset, std::uint8_t byte, std::string& face) {
    std::uint8_t span[kRecordSpan] = {};
    const IoResult read = WriterFile.ReadAt(offset, span);
    face.clear();
    if (read.Error == 0 && read.Count > kLengthFromCharset) {
      const std::size_t length =
          std::min<std::size_t>(span[kLengthFromCharset], read.Count - kFaceFromCharset);
      face.assign(reinterpret_cast<const char*>(span + kFaceFromCharset), length);
    }
    return {offset, byte, face};
  }

  std::string WhatWasChanged() const {
    if (StoredHere == 0) return "not changed";
    return "changed in part (" + Counted(StoredHere, "record") + ", each in the undo log), the rest not";
  }

  // The file ends for this run before change index: its row and the rest are not printed.
  void EndBefore(std::size_t index, SliceOutput& out, std::string message) {
    const RewriteUnit& unit = UnitOf(out);
    if (index < unit.ChangeRows.size()) out.Rows.Cut(unit.ChangeRows[index]);
    out.Messages.push_back(std::move(message));
    out.EndsFile = true;
    out.Failed = true;
  }

  // The first change of the file: open it for writing, the same file as was
  // read. A dry run tries the same open, and closes it again.
  bool OpenForWriting(SliceOutput& out) {
    const OpenedInput opened = OpenInput(Input, FileAccess::ReadWrite, WriterFile);
    std::string problem = OpenFailureWords(opened, FileAccess::ReadWrite);
    if (problem.empty() && !SameFile(Reader, WriterFile))
      problem = "not written: the path names another file than the one read";
    if (!problem.empty()) {
      WriterFile.Close();
      EndBefore(0, out, Shown() + ": " + problem);
      return false;
    }
    Writable = true;
    if (Settings.DryRun) {
      WriterFile.Close();
    } else {
      Writer = std::make_unique<ChangeWriter>(WriterFile);
    }
    return true;
  }

  const InputFile& Input;
  PlatformFile& Reader;
  std::string Prefix;
  const RewriteSettings& Settings;
  std::atomic<bool> Writable{false};
  std::uint64_t StoredHere = 0;  // records rewritten in this file so far
  PlatformFile WriterFile;
  std::unique_ptr<ChangeWriter> Writer;
  DryRunSights& Sights;
  bool HasIdentity = false;
  FileIdentity Identity;
  ChangedOffsets EarlierChanges;
};

class RewriteCommand final : public PipelineCommand {
 public:
  explicit RewriteCommand(const RewriteSettings& settings) : Settings(settings) {}
  std::unique_ptr<FileWork> Begin(const InputFile& input, PlatformFile& reader, std::string prefix) override {
    return std::make_unique<RewriteWork>(input, reader, std::move(prefix), Settings, Sights);
  }
  bool WritesFiles() const override { return true; }
  bool KeepsScannedBytes() const override { return true; }

  // A changed file is tracked until a reader has its rows, so that it can be
  // named if the output fails first.
  void RowsPrinted(const InputFile& input, std::uint64_t fileNumber, const SliceOutput& out,
                   std::uint64_t rowsFrom, std::uint64_t rowsEnd) override {
    const RewriteUnit* unit = UnitOf(out);
    if (unit == nullptr || !unit->Wrote || fileNumber == LastNamed) return;
    if (!Untold.empty() && Untold.back().PrintNumber == fileNumber) {
      Untold.back().RowsEnd = rowsEnd;
      return;
    }
    Untold.push_back({fileNumber, input.ShownPath, rowsFrom, rowsEnd});
  }

  void OutputLooked(Console& console) override {
    // Only the last can have units still to come: once named, it is not tracked again.
    if (console.OutputError() != 0 && !Untold.empty()) LastNamed = Untold.back().PrintNumber;
    NameUntold(console, Untold);
  }

  // After the command's own last rows: those a pipe still held are named if it failed.
  void NameTheUntold(Console& console) { NameUntold(console, Untold); }

 private:
  const RewriteSettings& Settings;
  DryRunSights Sights;
  std::vector<UntoldFile> Untold;  // in print order
  std::uint64_t LastNamed = 0;
};

std::string JsonSummaryLine(const RewriteSettings& settings, const PipelineResult& result) {
  return JsonSummary()
      .Flag("dry_run", settings.DryRun)
      .Number("rewritten", result.Tally[kRewritten])
      .Number("already_set", result.Tally[kAlreadySet])
      .Number("skipped", result.Tally[kSkipped])
      .Number("files_failed", result.FilesFailed)
      .Number("files_not_done", result.FilesNotDone)
      .Line();
}

std::string Summary(const RewriteSettings& settings, const PipelineResult& result) {
  std::string summary = settings.DryRun ? "dry run, nothing written: " : "";
  summary += Counted(result.Tally[kRewritten], "record");
  summary += settings.DryRun ? " would be rewritten, " : " rewritten, ";
  summary += std::to_string(result.Tally[kAlreadySet]) + " already set, ";
  summary += std::to_string(result.Tally[kSkipped]) + " skipped, ";
  summary += Counted(result.FilesFailed, "file") + " failed";
  if (result.FilesNotDone != 0) summary += ", " + Counted(result.FilesNotDone, "file") + " not done";
  return summary;
}

}  // namespace

int RunRewrite(const CommandLine& command) {
  // A reader that goes away must not end the run inside a file.
  IgnoreBrokenPipe();
  RewriteSettings settings{command.Choice,      command.Faces, command.SkippedFaces, command.DryRun,
                           command.ChangedOnly, nullptr,       command.Style};
  Console console;
  UndoLog log;
  if (command.UndoLogPath != nullptr) {
    if (const SystemError error = log.Create(*command.UndoLogPath)) {
      console.Report(ShownPathText(command.UndoLogPath->Text) +
                     ": cannot create the undo log: " + SystemReason(error));
      return kExitFileFailed;
    }
    settings.Log = &log;
  }
  RewriteCommand rewrite(settings);
  UseFaceEncoding(command.Encoding, console);
  PipelineResult result = RunPipeline(PipelineOptionsOf(command), rewrite, console);
  TellUnmatchedFaces(command.Faces, console);
  // A record someone else changed since the scan was left alone: not what was asked.
  bool failed = result.FilesFailed != 0 || result.FilesNotDone != 0 || result.Tally[kSkipped] != 0 ||
                result.MemoryRanOut;
  // With --json the summary is the output's last object, after the undo log is closed.
  const bool jsonSummary = command.Style.Json && console.OutputError() == 0;
  if (!jsonSummary && !console.Flush()) failed = true;
  if (settings.Log != nullptr) {
    if (const SystemError error = log.Close()) {
      failed = true;
      console.Report(ShownPathText(command.UndoLogPath->Text) + ": a write of the undo log failed (" +
                     SystemReason(error) +
                     "); it holds, in whole lines, every byte changed before: " + "'glyphwright-cli undo " +
                     ShownPathText(command.UndoLogPath->Text) + "' puts them back");
    }
  }
  const InterruptSeen interrupt = FirstInterrupt();
  if (interrupt.ExitCode != 0)
    console.Report(std::string("interrupted (") + interrupt.Name +
                   "): the files begun were finished, no other was begun");
  if (jsonSummary) {
    console.PrintRows(JsonSummaryLine(settings, result));
    if (!console.Flush()) failed = true;
  }
  // A write that failed after the files were done still leaves no change untold.
  rewrite.NameTheUntold(console);
  if (!jsonSummary) console.Report(Summary(settings, result));
  if (interrupt.ExitCode != 0) return interrupt.ExitCode;
  return failed ? kExitFileFailed : kExitOk;
}

}  // namespace glyphwright::cli
