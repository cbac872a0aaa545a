// The pipeline's files and printer for the scheduler: a file is opened,
// split into slices of the run's size (one read at an offset each, then the
// engine's scan of the buffer), and its work sees each record; the printer
// turns each slice's rows and messages into the run's output.
#include "pipeline.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#include "aligned_buffer.h"
#include "decimal.h"
#include "failure_words.h"
#include "interrupts.h"
#include "memory_reserve.h"
#include "scan.h"
#include "shown_path.h"
#include "slice_reader.h"

namespace glyphwright::cli {
namespace {

// A slice size from the environment beyond this is not taken: each worker holds one.
constexpr std::size_t kLargestSliceSize = std::size_t{64} << 20;
// Memory that must stay free beside a new worker, so that a run whose threads
// meet the limit of its address space still has room for its rows.
constexpr std::size_t kHeadroomBytes = std::size_t{32} << 20;
// The most small files a worker begins in one look at the scheduler's state.
constexpr std::size_t kOpenBatch = 16;
// The most workers opening, reading and closing files at once: each open and
// close takes the process's one lock on its table of descriptors, and past
// about eight threads they queue on it (20,000 small files on a 15-core
// machine: 31 ms with 8 workers, 48 ms with 15). The other workers still
// take the slices of big files.
constexpr std::size_t kMostBeginning = 8;
// Descriptors kept for what is not a file being worked: the standard streams,
// the undo log, a list, the folders of the walk.
constexpr std::uint64_t kDescriptorsKept = 32;
// A file begun holds its reader, and a rewrite's its writer too.
constexpr std::uint64_t kDescriptorsPerReadFile = 1;
constexpr std::uint64_t kDescriptorsPerWrittenFile = 2;
// What a worker takes of the address space beside its read buffer: its stack,
// and a heap of the allocator's (64 MiB with glibc; a few serve all threads,
// each worker counted as if it had its own).
constexpr std::uint64_t kAddressSpacePerWorker = std::uint64_t{65} << 20;
// The part of an address-space limit the workers may take.
constexpr std::uint64_t kWorkersShareOfAddressSpace = 2;  // one half
// A file read through a mapping goes in wider slices, so that each hand-off
// carries more (the rows of a dense file's slice take about 40% of its size).
constexpr std::size_t kWidestMappedSlice = std::size_t{4} << 20;

// Hands each record to the file's work, until the file's output is no longer wanted.
class SliceSink final : public RecordSink {
 public:
  SliceSink(FileWork& work, SliceOutput& out, const std::atomic<bool>& stop)
      : Work(work), Out(out), Stop(stop) {}

  bool OnRecord(const FontRecord& record) override {
    if (Stop.load(std::memory_order_relaxed)) return false;
    Work.OnRecord(record, Out);
    return !Out.EndsScan;
  }

 private:
  FileWork& Work;
  SliceOutput& Out;
  const std::atomic<bool>& Stop;
};

std::string ReadFailure(const InputFile& input, std::uint64_t offset, SystemError error) {
  return ShownPathText(input.ShownPath) + ": read failed at offset " + std::to_string(offset) + ": " +
         SystemReason(error);
}

void FailFile(SliceOutput& out, std::string message) {
  out.Messages.push_back(std::move(message));
  out.Failed = true;
  out.EndsFile = true;
}

struct Shared {
  const PipelineOptions& Options;
  bool PathsOnRows;
  PipelineCommand& Command;
  std::vector<AlignedBuffer>&
      Buffers;  // one per worker, made before it starts, reused for each slice it reads
};

class PipelineFile final : public ScheduledFile {
 public:
  PipelineFile(const Shared& shared, InputFile input) : Run(shared), Input(std::move(input)) {}

  bool Open(SliceOutput& out, Opening& opening) override {
    if (!Input.Problem.empty()) return FailFile(out, ProblemWords(Input)), false;
    const OpenedInput opened = OpenInput(Input, FileAccess::Read, Reader);
    if (std::string words = OpenFailureWords(opened, FileAccess::Read); !words.empty())
      return FailFile(out, ShownPathText(Input.ShownPath) + ": " + words), false;
    Size = opened.Size;
    // A file that tells no size (/proc) is read to its end in one unit; any
    // other is read up to the size it told, a small one in one read.
    Stream = !opened.HasSize || opened.Size == 0;
    if (!Stream) {
      // A size asked for is kept, so that tests can split files where they like.
      const bool defaultSize = Run.Options.SliceSize == kDefaultSliceSize;
      SliceSize = Slices.Begin(Reader, Size, Run.Options.SliceSize,
                               Run.Command.KeepsScannedBytes() ? kThreadsNeedingBytes : Run.Options.Threads,
                               defaultSize ? kWidestMappedSlice : 0);
    }
    opening.Units = Stream ? 1 : static_cast<std::size_t>((Size - 1) / SliceSize + 1);
    Units = opening.Units;
    if (Run.Command.WritesFiles()) {
      // Its work begins once an earlier sight of the same file has ended.
      std::uint64_t size = 0;
      opening.HasIdentity = IdentityOf(Reader, opening.Identity, size) == 0;
      return true;
    }
    Start();
    opening.Commits = Work->Commits();
    return true;
  }

  void Start() override {
    if (Work != nullptr) return;
    std::string prefix = Run.PathsOnRows ? ShownPathText(Input.ShownPath) + "\t" : std::string();
    Work = Run.Command.Begin(Input, Reader, std::move(prefix));
  }

  void Scan(std::size_t unit, SliceOutput& out, const std::atomic<bool>& stop, std::size_t worker) override {
    out.Worker = worker;
    if (!stop.load(std::memory_order_relaxed)) {
      if (Stream) {
        ScanStream(out, stop);
      } else {
        ScanSlice(unit, out, stop, Run.Buffers[worker].Bytes());
      }
    }
    // Beside other slices' scans and before its turn to commit; a slice whose
    // scan was cut short by stop is told that it is not wanted.
    if (Work->Commits()) Work->Prepare(unit, out, !stop.load(std::memory_order_relaxed));
  }

  void Commit(SliceOutput& out) override {
    if (Work != nullptr && Work->Commits()) Work->Commit(out);
  }

  void Finish(SliceOutput& out) override {
    if (Work == nullptr) return;
    Work->Finish(out);
    if (Units == 1) {
      // Closed at once: the window holds many small files, each would keep its handle until printed.
      Work.reset();
      Slices.End();
      Reader.Close();
    }
  }

  const InputFile& File() const { return Input; }
  std::uint64_t FileSize() const { return Size; }
  bool CountedFailed = false;     // the printer's own
  std::uint64_t PrintNumber = 0;  // the printer's own: which file it is in print order, from 1

 private:
  // One slice, up to kRecordSpan bytes past its end so that a record across
  // the split is found by the slice that holds its charset byte.
  void ScanSlice(std::size_t unit, SliceOutput& out, const std::atomic<bool>& stop,
                 std::span<std::uint8_t> buffer) {
    const std::uint64_t start = std::uint64_t{unit} * SliceSize;
    const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(SliceSize, Size - start));
    // Up to the size told: a read that would meet the end would cost one more call to learn it.
    const auto wanted =
        static_cast<std::size_t>(std::min<std::uint64_t>(SliceSize + kRecordSpan, Size - start));
    SliceSink sink(*Work, out, stop);
    const SliceScan read = Run.Command.KeepsScannedBytes()
                               ? ReadAndScan(start, wanted, length, out, buffer, sink)
                               : Slices.Scan(start, wanted, length, buffer, sink);
    if (read.Error != 0) return FailFile(out, ReadFailure(Input, start, read.Error));
    // The file may have shrunk since it was opened: it ends where the read did.
    if (read.Count < length) out.EndsFile = true;
    out.Bytes = std::min(length, read.Count);
  }

  // One read of the slice, whose bytes the work looks at around each record
  // as it is handed on (and lays an earlier sight's dry run over), with the
  // few bytes before it, where a record whose signature reaches into the
  // slice may begin (its own slice finds it).
  SliceScan ReadAndScan(std::uint64_t start, std::size_t wanted, std::size_t length, SliceOutput& out,
                        std::span<std::uint8_t> buffer, SliceSink& sink) {
    const auto before = static_cast<std::size_t>(std::min<std::uint64_t>(start, kBytesBeforeSlice));
    const IoResult read = Reader.ReadAt(start - before, buffer.first(before + wanted));
    if (read.Error != 0) return {0, read.Error, false};
    const std::span<std::uint8_t> bytes = buffer.first(read.Count);
    Work->BeforeScan(start - before, bytes, before, out);
    if (read.Count <= before) return {0, 0, false};
    const std::size_t count = read.Count - before;
    const BufferScan found =
        ScanBuffer(bytes, start - before, before, before + std::min(length, count), sink);
    return {count, 0, found.Stopped};
  }

  // A stream, or a file that tells no size: the engine's own scan, which
  // reads to the end and carries each block's tail into the next.
  void ScanStream(SliceOutput& out, const std::atomic<bool>& stop) {
    SliceSink sink(*Work, out, stop);
    const ScanResult result = ScanByteFile(Reader, sink);
    out.Bytes = result.BytesRead;
    if (result.Status == EngineStatus::ReadFailed)
      FailFile(out, ReadFailure(Input, result.BytesRead, result.Error));
  }

  const Shared& Run;
  const InputFile Input;
  PlatformFile Reader;
  SliceReader Slices;  // after Reader: unmapped before it closes
  std::unique_ptr<FileWork> Work;
  bool Stream = false;
  std::uint64_t Size = 0;
  std::size_t SliceSize = 1;
  std::size_t Units = 1;
};

class PipelineSource final : public FileSource {
 public:
  PipelineSource(const Shared& shared, std::unique_ptr<InputSource> inputs, std::size_t bufferSize)
      : Run(shared), Inputs(std::move(inputs)), BufferSize(bufferSize) {}

  std::shared_ptr<ScheduledFile> Next() override {
    InputFile input;
    if (!Inputs->Next(input)) return nullptr;
    return std::make_shared<PipelineFile>(Run, std::move(input));
  }

  bool ReserveWorker(std::size_t worker) override {
    while (Run.Buffers.size() <= worker) {
      if (worker != 0) {  // the first is made come what may
        const std::unique_ptr<char[]> headroom(new (std::nothrow) char[kHeadroomBytes]);
        if (headroom == nullptr) return false;
      }
      AlignedBuffer buffer(BufferSize);
      if (!buffer.Made() && worker != 0) return false;
      Run.Buffers.push_back(std::move(buffer));
    }
    return true;
  }

 private:
  const Shared& Run;
  std::unique_ptr<InputSource> Inputs;
  const std::size_t BufferSize;
};

class PipelinePrinter final : public SchedulePrinter {
 public:
  PipelinePrinter(PipelineCommand& command, Console& console) : Command(command), Out(console) {}

  PrintVerdict Print(ScheduledFile& scheduled, const SliceOutput& out) override {
    auto& file = static_cast<PipelineFile&>(scheduled);
    if (file.PrintNumber == 0) file.PrintNumber = ++FilesPrinted;
    const std::uint64_t rowsFrom = Out.Taken();
    if (out.Rows.Size() != 0) Out.PrintRows(out.Rows.View());
    Command.RowsPrinted(file.File(), file.PrintNumber, out, rowsFrom, Out.Taken());
    Out.FlushIfDue();
    const PrintVerdict verdict = AfterWrites();
    for (const std::string& message : out.Messages) Out.Report(message);
    if (out.Failed && !file.CountedFailed) {
      file.CountedFailed = true;
      ++Result.FilesFailed;
    }
    Bytes += out.Bytes;
    for (std::size_t i = 0; i < out.Tally.size(); ++i) Result.Tally[i] += out.Tally[i];
    ShowProgress({}, file.FileSize());
    if (out.EndsRun) return PrintVerdict::StopAll;
    if (out.StopsRun && verdict == PrintVerdict::GoOn) return PrintVerdict::NoNewFiles;
    return verdict;
  }

  PrintVerdict FileDone(ScheduledFile& /*file*/, const ScheduleProgress& progress) override {
    ++Result.FilesDone;
    PrintVerdict verdict = PrintVerdict::GoOn;
    // A rewrite's record of a file goes out with it, so that output that fails stops the next.
    if (Command.WritesFiles() && Out.ReadAsWritten()) {
      Out.Flush();
      verdict = AfterWrites();
    }
    ShowProgress(progress, 0);
    return verdict;
  }

  PrintVerdict Pause(const ScheduleProgress& progress) override {
    Out.Flush();
    const PrintVerdict verdict = AfterWrites();
    ShowProgress(progress, 0);
    return verdict;
  }

  // After the last file: the rows held go out.
  void End() {
    Out.Flush();
    AfterWrites();
  }

  void FewerThreads(std::size_t made, std::size_t wanted) override {
    Out.Report("the system made " + std::to_string(made) + " of the " + std::to_string(wanted) +
               " threads asked for; going on with " + std::to_string(std::max<std::size_t>(made, 1)));
  }

  PipelineResult Result;

 private:
  void ShowProgress(const ScheduleProgress& progress, std::uint64_t fileSize) {
    if (!Out.Progress().Enabled()) return;
    if (progress.Listed != 0 || progress.ListDone) Known = progress;
    Out.Progress().Update({Result.FilesDone, Known.Listed, Known.ListDone, Bytes, fileSize});
  }

  // What the writes so far tell the command and the run: once the output
  // has failed or memory ran out, the run begins no other file.
  PrintVerdict AfterWrites() {
    const bool outputFailed = Out.OutputError() != 0;
    Command.OutputLooked(Out);
    if (MemoryRanOut() && !ToldMemory) {
      ToldMemory = true;
      Result.MemoryRanOut = true;
      Out.Report("out of memory: no other file is begun" +
                 std::string(Command.WritesFiles() ? "; the files begun are finished" : ""));
    }
    if (!outputFailed && !Result.MemoryRanOut) return PrintVerdict::GoOn;
    return Command.WritesFiles() ? PrintVerdict::NoNewFiles : PrintVerdict::StopAll;
  }

  PipelineCommand& Command;
  Console& Out;
  std::uint64_t Bytes = 0;
  std::uint64_t FilesPrinted = 0;
  ScheduleProgress Known;
  bool ToldMemory = false;
};

// Ends the run on the first interrupt as a failed output does.
class InterruptRelay final : public InterruptTarget {
 public:
  InterruptRelay(Schedule& schedule, PrintVerdict verdict) : Run(schedule), Verdict(verdict) {}
  void Interrupted() override { Run.EndEarly(Verdict); }

 private:
  Schedule& Run;
  const PrintVerdict Verdict;
};

// The files begun at once, so that each may hold its handles.
std::size_t MostOpenFiles(const PipelineCommand& command) {
  const std::uint64_t limit = DescriptorLimit();
  if (limit == 0) return 0;
  const std::uint64_t perFile = command.WritesFiles() ? kDescriptorsPerWrittenFile : kDescriptorsPerReadFile;
  const std::uint64_t room = limit > kDescriptorsKept + perFile ? limit - kDescriptorsKept : perFile;
  return static_cast<std::size_t>(room / perFile);
}

// The threads asked for, as many as an address-space limit leaves room for.
std::size_t ThreadsThatFit(std::size_t wanted, std::size_t bufferSize) {
  const std::uint64_t limit = AddressSpaceLimit();
  if (limit == 0) return wanted;
  const std::uint64_t share = limit / kWorkersShareOfAddressSpace;
  const std::uint64_t fit = share / (kAddressSpacePerWorker + bufferSize);
  return static_cast<std::size_t>(std::clamp<std::uint64_t>(fit, 1, wanted));
}

}  // namespace

PipelineResult RunPipeline(const PipelineOptions& options, PipelineCommand& command, Console& console) {
  if (const char* told = std::getenv(kMappingsVariable); told != nullptr) {
    const std::string_view choice = told;
    if (choice == "always") ChooseMappings(MappingChoice::Always);
    if (choice == "never") ChooseMappings(MappingChoice::Never);
  }
  std::unique_ptr<InputSource> inputs = MakeInputSource(options.Inputs);
  const bool pathsOnRows =
      options.Paths == RowPaths::Always || (options.Paths == RowPaths::ByDefault && inputs->PathsByDefault());
  std::vector<AlignedBuffer> buffers;
  const Shared shared{options, pathsOnRows, command, buffers};
  PipelineSource source(shared, std::move(inputs), kBytesBeforeSlice + options.SliceSize + kRecordSpan);
  PipelinePrinter printer(command, console);
  ScheduleLimits limits;
  limits.Threads = ThreadsThatFit(std::max<std::size_t>(options.Threads, 1),
                                  kBytesBeforeSlice + options.SliceSize + kRecordSpan);
  command.Workers(limits.Threads);
  // A rewrite begins one file at a time: output that fails stops it after the files begun.
  limits.OpenBatch = command.WritesFiles() ? 1 : kOpenBatch;
  limits.OneSightAtATime = command.WritesFiles();
  limits.MostBeginning = kMostBeginning;
  limits.MostOpen = MostOpenFiles(command);
  limits.Checks = std::getenv(kChecksVariable) != nullptr;
  Schedule schedule(limits, source, printer);
  ScheduleResult scheduled;
  {
    const bool writes = command.WritesFiles();
    InterruptRelay relay(schedule, writes ? PrintVerdict::NoNewFiles : PrintVerdict::StopAll);
    const InterruptScope interrupts(relay);
    scheduled = schedule.Run();
  }
  printer.End();
  PipelineResult result = printer.Result;
  result.FilesNotDone = scheduled.NotBegun;
  result.OutputError = console.OutputError();
  return result;
}

std::size_t SliceSizeFromEnvironment() {
  const char* text = std::getenv(kSliceSizeVariable);
  if (text == nullptr) return kDefaultSliceSize;
  return ParseDecimal<std::size_t>(text, 1, kLargestSliceSize).value_or(kDefaultSliceSize);
}

}  // namespace glyphwright::cli
