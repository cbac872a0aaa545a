// rewrite: one pass per file. Each file is scanned once; the first record
// that needs a change opens it for writing, and only bytes that differ are
// stored, slice by slice in order, after the undo log has them.
#include <algorithm>
#include <atomic>

#include "commands.h"
#include "pipeline.h"
#include "platform.h"
#include "row_format.h"
#include "shown_path.h"
#include "undo_log.h"

namespace glyphwright::cli {
namespace {

std::string Counted(std::uint64_t count, std::string_view noun) {
  return std::to_string(count) + " " + std::string(noun) + (count == 1 ? "" : "s");
}

// Filled in by RunRewrite before the pipeline starts, then read through references by the command
// and every file's work. A null Log means that no undo log is kept.
struct RewriteSettings {
  CharsetChoice Choice;
  std::vector<std::string> Faces;
  std::vector<std::string> SkippedFaces;
  bool DryRun = false;
  bool ChangedOnly = false;
  UndoLog* Log = nullptr;

  // Names match whole and exactly. An empty Faces list admits every face, and a face in both lists
  // is left out.
  bool FaceChosen(std::string_view face) const {
    const auto is = [face](const std::string& f) { return f == face; };
    return (Faces.empty() || std::any_of(Faces.begin(), Faces.end(), is)) &&
           std::none_of(SkippedFaces.begin(), SkippedFaces.end(), is);
  }
};

// One set for the whole run. Commits run on worker threads, so the counts are atomic.
struct RewriteCounts {
  std::atomic<std::uint64_t> Rewritten{0};
  std::atomic<std::uint64_t> AlreadySet{0};
  std::atomic<std::uint64_t> Skipped{0};
};

// Slices of one file may be in OnRecord at the same time, so it writes only to its own
// SliceOutput. The writer's state belongs to Commit and Finish, which run in slice order and
// therefore need no lock for it.
class RewriteWork final : public FileWork {
 public:
  RewriteWork(const InputFile& input, PlatformFile& reader, std::string prefix,
              const RewriteSettings& settings, RewriteCounts& counts)
      : Input(input), Reader(reader), Prefix(std::move(prefix)), Settings(settings), Counts(counts) {}

  void OnRecord(const FontRecord& record, SliceOutput& out) override {
    const std::uint8_t to = Settings.Choice.To;
    const bool chosen = Settings.Choice.Selects(record.CharsetByte) && Settings.FaceChosen(record.Face);
    if (chosen && record.CharsetByte != to) {
      // Taken before the row is appended, so it marks the row's start. ChangeRows and Changes grow
      // together, and EndBefore relies on the same index meaning the same record in both.
      out.ChangeRows.push_back(out.Rows.Size());
      out.Changes.push_back({record.Offset, record.CharsetByte, to});
      if (Settings.ChangedOnly) {
        AppendChangedRow(out.Rows, Prefix, record, record.CharsetByte, to);
      } else {
        AppendRow(out.Rows, Prefix, record, to);
      }
      return;
    }
    // A chosen record that gets here already holds the wanted byte.
    if (chosen) ++out.AlreadySet;
    if (!Settings.ChangedOnly) AppendRow(out.Rows, Prefix, record, record.CharsetByte);
  }

  bool Commits() const override { return true; }

  void Commit(SliceOutput& out) override {
    // Nothing to store, so a file without any change is never opened for writing.
    if (out.Changes.empty()) {
      Counts.AlreadySet += out.AlreadySet;
      return;
    }
    // Opened at the first slice with changes and kept for later ones. On failure OpenForWriting
    // has already ended the file in out.
    if (!Writable && !OpenForWriting(out)) return;
    if (Settings.DryRun) {
      Counts.Rewritten += out.Changes.size();
      Counts.AlreadySet += out.AlreadySet;
      return;
    }
    if (Settings.Log != nullptr) {
      // The log must hold the old bytes before Store overwrites them. If it cannot, this slice
      // stores nothing, all its rows from the first change on are cut, and no further file is
      // started.
      if (const SystemError error = Settings.Log->Record(Input, out.Changes)) {
        out.StopsRun = true;
        return EndBefore(0, out,
                         Shown() + ": not changed: cannot write the undo log: " + SystemReason(error));
      }
    }
    const StoreResult stored = Writer->Store(out.Changes);
    Counts.Rewritten += stored.Stored;
    Counts.Skipped += stored.Changed;
    Counts.AlreadySet += out.AlreadySet;
    if (stored.Changed != 0) {
      out.Messages.push_back(Shown() + ": " + Counted(stored.Changed, "record") +
                             " changed by someone else since the scan, left alone");
    }
    if (stored.Stop == StoreStop::FileShrank) {
      // Consumed serves as the index of the first change whose row must go. With five changes and
      // a value of 3, the rows up to the fourth change's row stay and the rest are cut.
      EndBefore(stored.Consumed, out,
                Shown() + ": the file shrank during the rewrite; nothing written at or past its new end");
    } else if (stored.Stop == StoreStop::Failed) {
      EndBefore(stored.Consumed, out, Shown() + ": write failed: " + SystemReason(stored.Error));
    }
  }

  void Finish(SliceOutput& out) override {
    // No writer exists after a dry run, a failed open, or a file without changes.
    if (Writer == nullptr) return;
    // The writer was built on WriterFile, so it finishes and is destroyed before the handle
    // closes. An error here fails the file but leaves its rows and the counts as they are.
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

  // The file ends for this run before change index: its row and the rest are not printed.
  void EndBefore(std::size_t index, SliceOutput& out, std::string message) {
    // Rows of unchanged records after that point go too. An index equal to the number of changes
    // cuts nothing.
    if (index < out.ChangeRows.size()) out.Rows.Cut(out.ChangeRows[index]);
    out.Messages.push_back(std::move(message));
    out.EndsFile = true;
    out.Failed = true;
  }

  // The first change of the file: open it for writing, the same file as was
  // read. A dry run tries the same open, and closes it again.
  bool OpenForWriting(SliceOutput& out) {
    // The path is opened a second time and may name something else by now. The identity check
    // comes last because it needs a handle that opened.
    const OpenedInput opened = OpenInput(Input, FileAccess::ReadWrite, WriterFile);
    std::string problem;
    if (opened.IsSymlink) {
      problem = "not written: it is a symbolic link now";
    } else if (opened.NotRegular) {
      problem = "not a regular file";
    } else if (opened.Error != 0) {
      problem = "cannot open for writing: " + SystemReason(opened.Error);
    } else if (!SameFile(Reader, WriterFile)) {
      problem = "not written: the path names another file than the one read";
    }
    if (!problem.empty()) {
      WriterFile.Close();
      EndBefore(0, out, Shown() + ": " + problem);
      return false;
    }
    // Set in a dry run as well, although the handle is closed again, so that the open is tried
    // once per file and not once per slice.
    Writable = true;
    if (Settings.DryRun) {
      WriterFile.Close();
    } else {
      Writer = std::make_unique<ChangeWriter>(WriterFile);
    }
    return true;
  }

  const InputFile& Input;
  // Kept for comparing identities when the file is opened for writing.
  PlatformFile& Reader;
  const std::string Prefix;
  const RewriteSettings& Settings;
  RewriteCounts& Counts;
  bool Writable = false;
  // Declared before Writer, so that it is destroyed after the writer that uses it.
  PlatformFile WriterFile;
  std::unique_ptr<ChangeWriter> Writer;
};

class RewriteCommand final : public PipelineCommand {
 public:
  RewriteCommand(const RewriteSettings& settings, RewriteCounts& counts)
      : Settings(settings), Counts(counts) {}
  std::unique_ptr<FileWork> Begin(const InputFile& input, PlatformFile& reader, std::string prefix) override {
    return std::make_unique<RewriteWork>(input, reader, std::move(prefix), Settings, Counts);
  }
  // Files already begun are completed even when their rows can no longer be printed, so a lost
  // reader does not leave one half rewritten.
  bool StopsAtOnceOnOutputFailure() const override { return false; }

 private:
  const RewriteSettings& Settings;
  RewriteCounts& Counts;
};

// Reads the counts after the pipeline has returned. A dry run may give "dry run, nothing written:
// 3 records would be rewritten, 1 already set, 0 skipped, 1 file failed".
std::string Summary(const RewriteSettings& settings, const RewriteCounts& counts,
                    const PipelineResult& result) {
  std::string summary = settings.DryRun ? "dry run, nothing written: " : "";
  summary += Counted(counts.Rewritten.load(), "record");
  summary += settings.DryRun ? " would be rewritten, " : " rewritten, ";
  summary += std::to_string(counts.AlreadySet.load()) + " already set, ";
  summary += std::to_string(counts.Skipped.load()) + " skipped, ";
  summary += Counted(result.FilesFailed, "file") + " failed";
  if (result.FilesNotDone != 0) summary += ", " + Counted(result.FilesNotDone, "file") + " not done";
  return summary;
}

}  // namespace

int RunRewrite(const CommandLine& command) {
  // A reader that goes away must not end the run inside a file.
  IgnoreBrokenPipe();
  RewriteSettings settings{command.Choice, command.Faces,       command.SkippedFaces,
                           command.DryRun, command.ChangedOnly, nullptr};
  Console console;
  UndoLog log;
  if (command.UndoLogPath != nullptr) {
    // Created before any input is touched: without the log that was asked for, the run ends here.
    if (const SystemError error = log.Create(*command.UndoLogPath)) {
      console.Report(ShownPathText(command.UndoLogPath->Text) +
                     ": cannot create the undo log: " + SystemReason(error));
      return kExitFileFailed;
    }
    settings.Log = &log;
  }
  RewriteCounts counts;
  RewriteCommand rewrite(settings, counts);
  const PipelineResult result = RunPipeline(PipelineOptionsOf(command), rewrite, console);
  bool failed = result.FilesFailed != 0 || result.FilesNotDone != 0;
  // Rows may still be waiting in the console, so an output failure can first show here.
  if (!console.Flush()) {
    failed = true;
    console.Report("cannot write the output: " + SystemReason(console.OutputError()));
  }
  if (settings.Log != nullptr) {
    // Closed only after the pipeline has returned, when no commit can add to it. A failure changes
    // the exit code but undoes no rewrite.
    if (const SystemError error = log.Close()) {
      failed = true;
      console.Report(ShownPathText(command.UndoLogPath->Text) +
                     ": cannot finish the undo log: " + SystemReason(error));
    }
  }
  console.Report(Summary(settings, counts, result));
  return failed ? kExitFileFailed : kExitOk;
}

}  // namespace glyphwright::cli
