// rewrite: one pass per file. Each file is scanned once; the first slice
// that needs a change opens it for writing, and only bytes that differ are
// stored, each slice's by the worker that scanned it as soon as the undo log
// has them; the rows, made once the stores have told what became of each
// record, go out in order.
#include <algorithm>

#include "code_page.h"
#include "command_steps.h"
#include "commands.h"
#include "counted.h"
#include "dry_run_sights.h"
#include "failure_words.h"
#include "file_stores.h"
#include "interrupts.h"
#include "pipeline.h"
#include "platform.h"
#include "row_format.h"
#include "row_format_json.h"
#include "shown_path.h"
#include "undo_log.h"

namespace glyphwright::cli {
namespace {

struct RewriteSettings {
  CharsetChoice Choice;
  std::vector<std::string> Faces;
  std::vector<std::string> SkippedFaces;
  bool DryRun = false;
  bool ChangedOnly = false;
  UndoLog* Log = nullptr;
  OutputStyle Style;

  bool FaceChosen(std::string_view face, std::uint8_t charset, bool& namedByFace) const {
    return FacesChoose(Faces, SkippedFaces, face, charset, namedByFace);
  }
};

// A record found, kept from its scan until its row is made (within the
// slice's Scan, before the bytes scanned are gone).
struct FoundRecord {
  std::uint64_t Offset = 0;
  std::size_t FaceAt = 0;  // in the bytes scanned, or in the scratch's Faces
  std::uint8_t FaceLength = 0;
  std::uint8_t CharsetByte = 0;
  bool Changes = false;   // its change is in Changes, in the same order
  bool FaceKept = false;  // in Faces: as it stands once the run's changes are made, or a stream's
};

// What a slice holds from its scan until its rows are made: the worker's
// own, reused for each slice it scans (a slice is scanned, stored and shown
// in one call on one thread), so that only a few are ever held.
struct SliceScratch {
  std::vector<FoundRecord> Records;
  std::string Faces;
  std::vector<ByteChange> Changes;
  std::string LogText;  // its undo log lines

  void Clear() {
    Records.clear();
    Faces.clear();
    Changes.clear();
  }
};

// What the rewrite keeps of a unit beside its rows.
struct RewriteUnit final : UnitPayload {
  // How the slice's stores went.
  enum class Outcome : std::uint8_t {
    Done,         // every change dealt with (or none to make)
    WriteFailed,  // Error says why; the changes from End on were not dealt with
    ShrankBelow,  // the file now ends before change End
    LogFailed,    // the undo log failed: nothing stored
    NotWritable,  // the file cannot be opened for writing: nothing stored
    Closed,       // a failure earlier in time, and earlier in the file, closed it: nothing stored
  };

  std::uint64_t AlreadySet = 0;
  std::size_t Slice = 0;
  Outcome Result = Outcome::Done;
  SystemError Error = 0;
  std::size_t End = 0;           // the changes dealt with, and shown, are those before it
  std::uint64_t Stored = 0;      // bytes written (a dry run: that would be)
  bool Wrote = false;            // bytes of the file were stored
  ChangedOffsets DryRunChanges;  // a dry run's, for the later sights of the file
  // The bytes the records were found in, from file offset ScannedFrom (until its Scan returns),
  // a few before the slice's own from SliceStart.
  std::span<const std::uint8_t> Scanned;
  std::uint64_t ScannedFrom = 0;
  std::uint64_t SliceStart = 0;

  void Reset() override {
    AlreadySet = 0;
    Slice = 0;
    Result = Outcome::Done;
    Error = 0;
    End = 0;
    Stored = 0;
    Wrote = false;
    DryRunChanges.Clear();
    Scanned = {};
    ScannedFrom = 0;
    SliceStart = 0;
  }
  std::size_t BytesHeld() const override { return DryRunChanges.BytesHeld(); }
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
enum RewriteTally : std::size_t { kRewritten, kAlreadySet, kSkipped, kNamedByFace };

class RewriteWork final : public FileWork {
 public:
  RewriteWork(const InputFile& input, PlatformFile& reader, std::string prefix,
              const RewriteSettings& settings, DryRunSights& sights, std::vector<SliceScratch>& scratches)
      : Input(input),
        Reader(reader),
        Prefix(RowPrefixIn(settings.Style, input, std::move(prefix))),
        Settings(settings),
        Sights(sights),
        Scratches(scratches) {
    // A dry run writes nothing: a later sight of the same file sees what the earlier ones would have left.
    std::uint64_t size = 0;
    if (Settings.DryRun && IdentityOf(reader, Identity, size) == 0) {
      HasIdentity = true;
      Sights.Earlier(Identity, EarlierChanges);
    }
  }

  // Kept until the slice's stores have told what became of it.
  void OnRecord(const FontRecord& record, SliceOutput& out) override {
    const std::uint8_t to = Settings.Choice.To;
    bool named = false;
    const bool chosen = Chosen(record.CharsetByte, record.Face, named);
    if (named) ++out.Tally[kNamedByFace];
    const bool changes = chosen && record.CharsetByte != to;
    RewriteUnit& unit = UnitOf(out);
    SliceScratch& slice = Scratches[out.Worker];
    if (changes) {
      slice.Changes.push_back({record.Offset, record.CharsetByte, to});
    } else if (chosen) {
      ++unit.AlreadySet;
    }
    if (!changes && Settings.ChangedOnly) return;  // no row
    FoundRecord found;
    found.Offset = record.Offset;
    found.FaceLength = static_cast<std::uint8_t>(record.Face.size());
    found.CharsetByte = record.CharsetByte;
    found.Changes = changes;
    const std::span<const std::uint8_t> scanned = unit.Scanned;
    const auto* face = reinterpret_cast<const std::uint8_t*>(record.Face.data());
    const bool inScanned = !scanned.empty() && face >= scanned.data() &&
                           face + record.Face.size() <= scanned.data() + scanned.size();
    if (inScanned && !FaceAfterChanges(record, unit, nullptr)) {
      found.FaceAt = static_cast<std::size_t>(face - scanned.data());
    } else {
      // A stream's bytes go with its next block; a face that changes is made apart.
      found.FaceAt = slice.Faces.size();
      found.FaceKept = true;
      if (!FaceAfterChanges(record, unit, &slice.Faces)) slice.Faces.append(record.Face);
      found.FaceLength = static_cast<std::uint8_t>(slice.Faces.size() - found.FaceAt);
    }
    slice.Records.push_back(found);
  }

  bool Commits() const override { return true; }

  void BeforeScan(std::uint64_t offset, std::span<std::uint8_t> bytes, std::size_t before,
                  SliceOutput& out) override {
    OverlayChanges(EarlierChanges, Settings.Choice.To, offset, bytes);
    RewriteUnit& unit = UnitOf(out);
    unit.Scanned = bytes;
    unit.ScannedFrom = offset;
    unit.SliceStart = offset + before;
  }

  // On the worker that scanned the slice, beside the other slices: its
  // changes are stored as soon as its undo log lines are durable, then each
  // row is made as the store left its record.
  void Prepare(std::size_t slice, SliceOutput& out, bool wanted) override {
    RewriteUnit& unit = UnitOf(out);
    SliceScratch& scratch = Scratches[out.Worker];
    unit.Slice = slice;
    unit.End = scratch.Changes.size();
    if (!wanted || scratch.Changes.empty()) {
      // A read that met the end: no slice after it begins to store.
      Stores.Pass(slice, out.EndsFile);
      if (wanted) {
        MakeRows(unit, out, {});
        out.Tally[kAlreadySet] += unit.AlreadySet;
      }
      scratch.Clear();
      return;
    }
    const FileStores::Entry entry =
        Stores.Enter(slice, ReachOf(unit, scratch.Changes), [this] { return OpenForWriting(); });
    if (entry == FileStores::Entry::Go) {
      StoreAndShow(unit, out, scratch.Changes);
    } else if (entry == FileStores::Entry::NotWritable) {
      unit.Result = RewriteUnit::Outcome::NotWritable;
      unit.End = 0;
      MakeRows(unit, out, {});
    } else {
      // Past the file's failure: never shown.
      unit.Result = RewriteUnit::Outcome::Closed;
      unit.End = 0;
    }
    if (Settings.DryRun && HasIdentity && unit.End != 0)
      for (std::size_t i = 0; i < unit.End; ++i) unit.DryRunChanges.Append(scratch.Changes[i].Offset);
    scratch.Clear();
    out.Tally[kRewritten] += unit.Stored;
    out.Tally[kAlreadySet] += unit.AlreadySet;
  }

  // In file order. A failure in a slice (a write that failed, the file's
  // new end, the undo log, the file that cannot be written, or a read that
  // met the end) is where the file's rows end, as with one thread, with one
  // exception: slices after it may have stored already, on other workers.
  // It closes the file to the slices after it that have not begun (the undo
  // log's failure closes every file), waits for those under way, and every
  // byte they stored is told: their rows follow its message, up to the last
  // slice that stored, and their counts go into the summary; a slice in
  // between that stored nothing shows nothing.
  void Commit(SliceOutput& out) override {
    RewriteUnit& unit = UnitOf(out);
    if (PastFailure) return CommitAfterTheFailure(unit, out);
    KeepForLaterSights(unit);
    StoredCommitted += unit.Stored;
    if (unit.Result == RewriteUnit::Outcome::Done && !out.EndsFile) return;
    PastFailure = true;
    const FileStores::Told told = Stores.CloseAfter(unit.Slice);
    if (unit.Result != RewriteUnit::Outcome::Done) {
      FailureWords = FailureMessage(unit, told.Stored);
      out.Messages.push_back(FailureWords);
      out.Failed = true;
    }
    if (unit.Result == RewriteUnit::Outcome::LogFailed) out.StopsRun = true;
    if (!told.AnyLater) {
      out.EndsFile = true;
      return;
    }
    LastToTell = told.LastStoring;
    out.EndsFile = false;
    out.Messages.push_back(Shown() + ": " + Counted(told.Stored - StoredCommitted, "record") +
                           " further on had been rewritten by then; their rows follow");
  }

  void Finish(SliceOutput& out) override {
    // None is under way by now: each that stored was told, and so committed.
    Stores.CloseAll();
    Windows.reset();
    if (!WriterFile.IsOpen()) return;
    const SystemError error = Stores.AnyStored() ? WriterFile.Flush() : 0;
    WriterFile.Close();
    if (error != 0) {
      out.Messages.push_back(Shown() + ": flushing to disk failed: " + SystemReason(error));
      out.Failed = true;
    }
  }

 private:
  std::string Shown() const { return ShownPathText(Input.ShownPath); }

  // namedByFace: a --face names it (its charset selected).
  bool Chosen(std::uint8_t byte, std::string_view face, bool& namedByFace) const {
    return Settings.Choice.Selects(byte) && Settings.FaceChosen(face, byte, namedByFace);
  }

  // The slices before this one whose records' heads reach its first change:
  // the bytes read before the slice show whether a record the run changes
  // begins there, a head's length or less before the change (slices are all
  // of one size; a stream is one slice).
  FileStores::Reach ReachOf(const RewriteUnit& unit, const std::vector<ByteChange>& changes) const {
    FileStores::Reach reach;
    reach.First = changes.front().Offset;
    reach.End = changes.back().Offset + kRecordHeadSize;
    reach.Earliest = unit.Slice;
    const std::span<const std::uint8_t> bytes = unit.Scanned;
    if (unit.Slice == 0 || bytes.empty()) return reach;
    const std::uint64_t start = unit.SliceStart;
    const std::uint64_t sliceSize = start / unit.Slice;
    const std::uint64_t from = reach.First >= kRecordHeadSize ? reach.First - (kRecordHeadSize - 1) : 0;
    for (std::uint64_t at = std::max(from, unit.ScannedFrom); at < start; ++at) {
      if (WillChange(bytes, static_cast<std::size_t>(at - unit.ScannedFrom))) {
        reach.Earliest = static_cast<std::size_t>(at / sliceSize);
        break;
      }
    }
    return reach;
  }

  // Logs the slice's changes and stores them once the log has them, then its
  // rows; the file stays open for writing until the slice leaves.
  void StoreAndShow(RewriteUnit& unit, SliceOutput& out, const std::vector<ByteChange>& changes) {
    using Outcome = RewriteUnit::Outcome;
    if (Settings.DryRun) {
      unit.Stored = changes.size();
      MakeRows(unit, out, {});
      Stores.Leave(unit.Slice, 0, out.EndsFile);
      return;
    }
    SystemError logError = 0;
    if (Settings.Log != nullptr) {
      logError = Settings.Log->Record(Input, Reader, changes, Scratches[out.Worker].LogText);
      // Once the log failed, nothing more is stored, whoever recorded first.
      if (logError == 0) logError = Settings.Log->Failure();
    }
    std::vector<LeftChange> left;
    if (logError != 0) {
      unit.Result = Outcome::LogFailed;
      unit.Error = logError;
      unit.End = 0;
    } else {
      const StoreResult stored =
          ChangeWriter(WriterFile, WriterMode::Store, Windows.get()).Store(changes, left);
      unit.Stored = stored.Stored;
      unit.Wrote = stored.Stored != 0;
      if (stored.Stop == StoreStop::Failed) {
        unit.Result = Outcome::WriteFailed;
        unit.Error = stored.Error;
        unit.End = stored.Consumed;
      }
      const auto pastEnd = std::find_if(left.begin(), left.end(),
                                        [](const LeftChange& c) { return c.Reason == LeftReason::PastEnd; });
      if (pastEnd != left.end() && pastEnd->Index < unit.End) {
        unit.End = pastEnd->Index;
        if (unit.Result == Outcome::Done) unit.Result = Outcome::ShrankBelow;
      }
      // Set since the scan, by an earlier sight of the same file or by someone else: as asked.
      out.Tally[kAlreadySet] += stored.AlreadyHeld;
      out.Tally[kSkipped] += stored.NoRecord;
      if (stored.NoRecord != 0) {
        out.Messages.push_back(Shown() + ": " + Counted(stored.NoRecord, "record") +
                               " changed by someone else since the scan (no longer as scanned), left alone");
      }
    }
    // Before it leaves: a record left is shown as the file holds it now.
    MakeRows(unit, out, left);
    Stores.Leave(unit.Slice, unit.Stored, unit.Result != Outcome::Done || out.EndsFile);
  }

  // Past the file's failure, up to the last slice that stored: a slice that
  // stored is told whole, one that did not shows nothing.
  void CommitAfterTheFailure(RewriteUnit& unit, SliceOutput& out) {
    if (unit.Stored != 0) {
      StoredCommitted += unit.Stored;
      if (unit.Result != RewriteUnit::Outcome::Done) {
        std::string words = FailureMessage(unit, unit.Stored);
        if (words != FailureWords) out.Messages.push_back(std::move(words));
      }
    } else {
      out.Rows.Clear();
      out.Messages.clear();
      out.Tally = {};
    }
    out.EndsFile = unit.Slice >= LastToTell;
  }

  std::string FailureMessage(const RewriteUnit& unit, std::uint64_t storedInFile) const {
    using Outcome = RewriteUnit::Outcome;
    switch (unit.Result) {
      case Outcome::LogFailed:
        return Shown() + ": " + WhatWasChanged(storedInFile) +
               ": cannot write the undo log: " + SystemReason(unit.Error) + "; no byte is changed after this";
      case Outcome::WriteFailed:
        return Shown() + ": write failed: " + SystemReason(unit.Error);
      case Outcome::ShrankBelow:
        return Shown() + ": the file shrank during the rewrite; nothing written at or past its new end";
      case Outcome::NotWritable:
        return Shown() + ": " + OpenProblem;
      case Outcome::Closed:
      case Outcome::Done:
        break;
    }
    return Shown() + ": not rewritten";
  }

  // A dry run's later sights of the file see what this one would have left.
  void KeepForLaterSights(const RewriteUnit& unit) {
    if (!unit.DryRunChanges.Empty()) Sights.Keep(Identity, unit.DryRunChanges);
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

  // The slice's rows, each as the store left its record: a change stored
  // shows the new byte, one left (someone changed the record since the scan)
  // the record as it stands; from change End on, no row shows.
  void MakeRows(const RewriteUnit& unit, SliceOutput& out, const std::vector<LeftChange>& left) {
    const SliceScratch& slice = Scratches[out.Worker];
    const std::string_view kept = slice.Faces;
    const std::string_view scanned(reinterpret_cast<const char*>(unit.Scanned.data()), unit.Scanned.size());
    auto nextLeft = left.begin();
    std::size_t change = 0;
    for (const FoundRecord& found : slice.Records) {
      FontRecord record{found.Offset, found.CharsetByte,
                        (found.FaceKept ? kept : scanned).substr(found.FaceAt, found.FaceLength)};
      if (!found.Changes) {
        AppendRewriteRow(out.Rows, record, found.CharsetByte, false);
        continue;
      }
      if (change == unit.End) break;
      if (nextLeft != left.end() && nextLeft->Index == change) {
        const std::uint8_t standing = nextLeft->Found;
        ++nextLeft;
        ++change;
        std::string face;
        AppendRewriteRow(out.Rows, RecordAsItStands(found.Offset, standing, face), standing, false);
        continue;
      }
      ++change;
      record.CharsetByte = Settings.Choice.To;
      AppendRewriteRow(out.Rows, record, found.CharsetByte, true);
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
    bool named = false;  // told when the record itself is met
    return Chosen(bytes[at], face, named);
  }

  // The record as it stands once the file's changes are made: the charset
  // byte of another record may be its length byte or lie in its face.
  // Whether one does, of a record in the scanned bytes; if so, and kept is
  // given, the face as it will stand is appended to it.
  bool FaceAfterChanges(const FontRecord& record, const RewriteUnit& unit, std::string* kept) const {
    const std::span<const std::uint8_t> bytes = unit.Scanned;
    if (bytes.empty() || record.Offset < unit.ScannedFrom) return false;
    const auto at = static_cast<std::size_t>(record.Offset - unit.ScannedFrom);
    const std::size_t lengthAt = at + kLengthFromCharset;
    if (lengthAt >= bytes.size()) return false;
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
    if (!any || kept == nullptr) return any;
    const std::size_t from = kept->size();
    kept->append(reinterpret_cast<const char*>(bytes.data() + lengthAt + 1), faceEnd - lengthAt - 1);
    for (std::size_t i = lengthAt + 1; i < faceEnd; ++i)
      if (embedded(i)) (*kept)[from + i - lengthAt - 1] = static_cast<char>(to);
    return true;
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

  static std::string WhatWasChanged(std::uint64_t stored) {
    if (stored == 0) return "not changed";
    return "changed in part (" + Counted(stored, "record") + ", each in the undo log), the rest not";
  }

  // The first slice of the file that stores opens it for writing, the same
  // file as was read (with the lock of Stores held). A dry run tries the same
  // open, and closes it again.
  bool OpenForWriting() {
    const OpenedInput opened = OpenInput(Input, FileAccess::ReadWrite, WriterFile);
    std::string problem = OpenFailureWords(opened, FileAccess::ReadWrite);
    if (problem.empty() && !SameFile(Reader, WriterFile))
      problem = "not written: the path names another file than the one read";
    if (!problem.empty()) {
      WriterFile.Close();
      OpenProblem = std::move(problem);
      return false;
    }
    if (Settings.DryRun) {
      WriterFile.Close();
    } else {
      Windows = std::make_unique<SharedWindows>(WriterFile);
    }
    return true;
  }

  const InputFile& Input;
  PlatformFile& Reader;
  std::string Prefix;
  const RewriteSettings& Settings;
  FileStores Stores;
  PlatformFile WriterFile;                 // opened by the first slice that stores, closed by Finish
  std::unique_ptr<SharedWindows> Windows;  // WriterFile's, for the slices' writers
  std::string OpenProblem;                 // why it could not be opened (under the lock of Stores)
  // The commits' own, in file order.
  std::uint64_t StoredCommitted = 0;  // bytes written by the slices committed
  bool PastFailure = false;
  std::size_t LastToTell = 0;  // past the failure: the last slice that stored
  std::string FailureWords;
  DryRunSights& Sights;
  std::vector<SliceScratch>& Scratches;  // one a worker
  bool HasIdentity = false;
  FileIdentity Identity;
  ChangedOffsets EarlierChanges;
};

class RewriteCommand final : public PipelineCommand {
 public:
  explicit RewriteCommand(const RewriteSettings& settings) : Settings(settings) {}
  std::unique_ptr<FileWork> Begin(const InputFile& input, PlatformFile& reader, std::string prefix) override {
    return std::make_unique<RewriteWork>(input, reader, std::move(prefix), Settings, Sights, Scratches);
  }
  void Workers(std::size_t count) override { Scratches.resize(count); }
  bool WritesFiles() const override { return true; }
  bool KeepsScannedBytes() const override { return true; }

  // A changed file is tracked until a reader has its rows, so that it can be
  // named if the output fails first.
  // Its rows are all the file's, from its first unit's, before any change too.
  void RowsPrinted(const InputFile& input, std::uint64_t fileNumber, const SliceOutput& out,
                   std::uint64_t rowsFrom, std::uint64_t rowsEnd) override {
    if (fileNumber != PrintingFile) {
      PrintingFile = fileNumber;
      PrintingFrom = rowsFrom;
    }
    if (fileNumber == LastNamed) return;
    if (!Untold.empty() && Untold.back().PrintNumber == fileNumber) {
      Untold.back().RowsEnd = rowsEnd;
      return;
    }
    const RewriteUnit* unit = UnitOf(out);
    if (unit != nullptr && unit->Wrote)
      Untold.push_back({fileNumber, input.ShownPath, PrintingFrom, rowsEnd});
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
  std::vector<SliceScratch> Scratches;  // one a worker
  std::vector<UntoldFile> Untold;       // in print order
  std::uint64_t LastNamed = 0;
  std::uint64_t PrintingFile = 0;  // the file whose rows are printing, and where they began
  std::uint64_t PrintingFrom = 0;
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
  TellUnmatchedFaces(command.Faces, result.Tally[kNamedByFace] != 0, console);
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
