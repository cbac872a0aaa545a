// scan: every selected record of every input, as a row, or per file its
// count or its path alone.

#include <algorithm>

#include "code_page.h"
#include "command_steps.h"
#include "commands.h"
#include "interrupts.h"
#include "pipeline.h"
#include "platform.h"
#include "row_format.h"
#include "row_format_json.h"
#include "shown_path.h"
#include "threads.h"

namespace glyphwright::cli {
namespace {

struct ScanSettings {
  std::vector<CharsetChoice> Charsets;
  std::vector<std::string> Faces;
  std::vector<std::string> SkippedFaces;
  ScanAnswer Answer = ScanAnswer::Rows;
  bool IncludeZero = false;
  OutputStyle Style;

  // namedByFace: a --face names it (its charset selected).
  bool Selects(const FontRecord& record, bool& namedByFace) const {
    const auto charset = [&record](const CharsetChoice& c) { return c.Selects(record.CharsetByte); };
    return (Charsets.empty() || std::any_of(Charsets.begin(), Charsets.end(), charset)) &&
           FacesChoose(Faces, SkippedFaces, record.Face, record.CharsetByte, namedByFace);
  }
  // Whether a file's answer waits for its end (or its first record).
  bool AnswersPerFile() const { return Answer != ScanAnswer::Rows && Answer != ScanAnswer::Quiet; }
};

// The path as -l, -L and --count print it, and what follows it.
std::string PathThenSeparator(const InputFile& input, const OutputStyle& style, char separator) {
  return style.NullAfterPath ? input.ShownPath + '\0' : ShownPathText(input.ShownPath) + separator;
}

// Where a unit's counts go in its tally: the records selected, with -L the
// files listed, and the records a --face named.
constexpr std::size_t kSelected = 0;
constexpr std::size_t kListedWithout = 1;
constexpr std::size_t kNamedByFace = 2;

class ScanWork final : public FileWork {
 public:
  ScanWork(const InputFile& input, std::string prefix, const ScanSettings& settings)
      : Input(input), Prefix(RowPrefixIn(settings.Style, input, std::move(prefix))), Settings(settings) {}

  void OnRecord(const FontRecord& record, SliceOutput& out) override {
    bool named = false;
    const bool selected = Settings.Selects(record, named);
    if (named) ++out.Tally[kNamedByFace];
    if (!selected) return;
    ++out.Tally[kSelected];
    switch (Settings.Answer) {
      case ScanAnswer::Rows:
        if (Settings.Style.Json) {
          AppendJsonRecord(out.Rows, Prefix, record);
        } else {
          AppendRow(out.Rows, Prefix, record, record.CharsetByte);
        }
        return;
      case ScanAnswer::Count:
        return;
      case ScanAnswer::FilesWith:
      case ScanAnswer::FilesWithout:
        // One record answers the question: the file is read no further.
        out.EndsScan = true;
        out.EndsFile = true;
        return;
      case ScanAnswer::Quiet:
        // One record answers it for the whole run.
        out.EndsScan = true;
        out.EndsFile = true;
        out.EndsRun = true;
        return;
    }
  }

  // The answers per file: the slices' records counted in order, one slice at a time, before Finish.
  bool Commits() const override { return Settings.AnswersPerFile(); }

  void Commit(SliceOutput& out) override { Selected += out.Tally[kSelected]; }

  void Finish(SliceOutput& out) override {
    if (!Settings.AnswersPerFile() || out.Failed) return;
    const std::uint64_t selected = Selected;
    switch (Settings.Answer) {
      case ScanAnswer::Count:
        if (selected != 0 || Settings.IncludeZero) {
          out.Rows.Append(Prefix);
          out.Rows.Append(std::to_string(selected) + '\n');
        }
        break;
      case ScanAnswer::FilesWith:
        if (selected != 0) out.Rows.Append(PathThenSeparator(Input, Settings.Style, '\n'));
        break;
      case ScanAnswer::FilesWithout:
        if (selected == 0) {
          out.Rows.Append(PathThenSeparator(Input, Settings.Style, '\n'));
          ++out.Tally[kListedWithout];
        }
        break;
      case ScanAnswer::Rows:
      case ScanAnswer::Quiet:
        break;
    }
  }

 private:
  const InputFile& Input;
  std::string Prefix;
  const ScanSettings& Settings;
  std::uint64_t Selected = 0;  // by the commits so far
};

class ScanCommand final : public PipelineCommand {
 public:
  explicit ScanCommand(const ScanSettings& settings) : Settings(settings) {}
  std::unique_ptr<FileWork> Begin(const InputFile& input, PlatformFile&, std::string prefix) override {
    return std::make_unique<ScanWork>(input, std::move(prefix), Settings);
  }
  bool WritesFiles() const override { return false; }

 private:
  const ScanSettings& Settings;
};

}  // namespace

int RunScan(const CommandLine& command) {
  const PipelineOptions options = PipelineOptionsOf(command);
  const ScanSettings settings{command.Charsets, command.Faces,       command.SkippedFaces,
                              command.Answer,   command.IncludeZero, command.Style};
  ScanCommand scan(settings);
  Console console(/*quietWhenReaderGone=*/true);
  UseFaceEncoding(command.Encoding, console);
  const PipelineResult result = RunPipeline(options, scan, console);
  TellUnmatchedFaces(command.Faces, result.Tally[kNamedByFace] != 0, console);
  bool failed = result.FilesFailed != 0 || result.MemoryRanOut;
  const InterruptSeen interrupt = FirstInterrupt();
  // As grep: an interrupted scan stops with what it printed, and says nothing more.
  if (command.Style.Json && result.OutputError == 0 && interrupt.ExitCode == 0) {
    const std::string summary = JsonSummary()
                                    .Number("files", result.FilesDone - result.FilesFailed)
                                    .Number("files_failed", result.FilesFailed)
                                    .Number("files_not_done", result.FilesNotDone)
                                    .Number("records", result.Tally[kSelected])
                                    .Line();
    console.PrintRows(summary);
  }
  if (!console.Flush() || result.OutputError != 0) failed = true;
  if (interrupt.ExitCode != 0) return interrupt.ExitCode;
  const bool selected = command.Answer == ScanAnswer::FilesWithout ? result.Tally[kListedWithout] != 0
                                                                   : result.Tally[kSelected] != 0;
  // As grep -q: the answer is found, whatever else failed.
  if (command.Answer == ScanAnswer::Quiet && selected) return kExitSelected;
  if (failed) return kExitScanTrouble;
  return selected ? kExitSelected : kExitNoneSelected;
}

}  // namespace glyphwright::cli
