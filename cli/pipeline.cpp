// Scheduling: every unit of work (a file's opening with its first slice, or a
// further slice) is handed out in the order it will be printed and stays in
// the reorder window until it is printed. The window is bounded by the bytes
// its finished units hold and by a count, so that many small files flow and
// a dense file's rows stay a few MiB. The file at the head of the window may
// always take slices (up to a count of its own), so that the window can never
// fill with later work while the printer waits for the head: no deadlock.
#include "pipeline.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "platform.h"
#include "scan.h"
#include "shown_path.h"

namespace glyphwright::cli {
namespace {

constexpr std::size_t kBufferAlignment = 64;
// A slice size from the environment beyond this is not taken: each worker holds one.
constexpr unsigned long long kLargestSliceSize = 64ull << 20;
// The reorder window: the rows its finished units may hold, and how many units.
constexpr std::size_t kWindowBytes = std::size_t{4} << 20;
constexpr std::size_t kWindowUnits = 1024;
// The head file's own slices in flight, per worker.
constexpr std::size_t kHeadSlicesPerWorker = 2;
constexpr std::size_t kListedAhead = 2 * kWindowUnits;
// The most files a worker takes at once.
constexpr std::size_t kOpenBatch = 16;
// The most files the list hands over at once.
constexpr std::size_t kFeedBatch = 64;
constexpr std::chrono::milliseconds kProgressTick{100};

// A read buffer on a cache line, reused for every slice a worker reads.
class ReadBuffer {
 public:
  explicit ReadBuffer(std::size_t size) : Storage(new std::uint8_t[size + kBufferAlignment]), Capacity(size) {
    const auto address = reinterpret_cast<std::uintptr_t>(Storage.get());
    Start = Storage.get() + (kBufferAlignment - address % kBufferAlignment) % kBufferAlignment;
  }
  std::uint8_t* Data() const { return Start; }
  std::size_t Size() const { return Capacity; }

 private:
  std::unique_ptr<std::uint8_t[]> Storage;
  std::uint8_t* Start = nullptr;
  std::size_t Capacity;
};

struct Unit {
  SliceOutput Out;
  bool Done = false;
};

struct Job {
  std::uint64_t Sequence = 0;
  InputFile Input;
  PlatformFile Reader;
  std::unique_ptr<FileWork> Work;
  bool Taken = false;   // a worker is opening it, or has
  bool Opened = false;  // SliceCount is known
  bool Stream = false;
  std::uint64_t Size = 0;
  std::size_t SliceCount = 1;
  std::size_t NextSlice = 0;  // the next to hand out
  bool Cancelled = false;     // no more slices are handed out
  bool Dropping = false;      // what is still to print of it is dropped
  bool CountedFailed = false;
  std::deque<std::unique_ptr<Unit>> Units;  // handed out, not printed, in slice order
  std::atomic<bool> Abandoned{false};       // workers may give up the slices they hold

  // The commits of its slices, one at a time in slice order.
  std::mutex CommitLock;
  std::condition_variable CommitTurn;
  std::size_t NextCommit = 0;
  bool CommitsEnded = false;
};

// Hands each record to the file's work, until the run or the file is stopped.
class SliceSink final : public RecordSink {
 public:
  SliceSink(FileWork& work, SliceOutput& out, const std::atomic<bool>& runStopped,
            const std::atomic<bool>& abandoned)
      : Work(work), Out(out), RunStopped(runStopped), Abandoned(abandoned) {}

  bool OnRecord(const FontRecord& record) override {
    if (RunStopped.load(std::memory_order_relaxed) || Abandoned.load(std::memory_order_relaxed)) return false;
    ++Out.Records;
    Work.OnRecord(record, Out);
    return true;
  }

 private:
  FileWork& Work;
  SliceOutput& Out;
  const std::atomic<bool>& RunStopped;
  const std::atomic<bool>& Abandoned;
};

std::string ReadFailure(const InputFile& input, std::uint64_t offset, SystemError error) {
  return ShownPathText(input.ShownPath) + ": read failed at offset " + std::to_string(offset) + ": " +
         SystemReason(error);
}

class Pipeline {
 public:
  Pipeline(const PipelineOptions& options, PipelineCommand& command, Console& console)
      : Options(options),
        Command(command),
        Out(console),
        HeadSlices(std::max<std::size_t>(options.Threads, 1) * kHeadSlicesPerWorker + 1) {}

  PipelineResult Run() {
    std::thread feeder([this] { Feed(); });
    std::vector<std::thread> workers;
    for (std::size_t i = 0; i < std::max<std::size_t>(Options.Threads, 1); ++i)
      workers.emplace_back([this] { Work(); });
    Print();
    {
      std::lock_guard lock(Lock);
      if (!NoNewFiles) NoNewFiles = true;  // the printer is gone: whatever is left is not done
      WorkReady.notify_all();
      ListRoom.notify_all();
    }
    for (std::thread& worker : workers) worker.join();
    feeder.join();
    Result.FilesNotDone += Jobs.size() + CountedAfterStop;
    Result.OutputError = Out.OutputError();
    return Result;
  }

 private:
  // The feeder: lists the inputs ahead of the printer; once the run stops,
  // only counts the rest.
  void Feed() {
    std::unique_ptr<InputSource> source = MakeInputSource(Options.Inputs);
    std::vector<std::unique_ptr<Job>> batch;
    std::size_t batchSize = 1;  // doubles: the first files go at once, later ones in few turns of the lock
    bool more = true;
    while (more) {
      auto job = std::make_unique<Job>();
      more = source->Next(job->Input);
      if (more) batch.push_back(std::move(job));
      if (batch.size() < batchSize && more) continue;
      batchSize = std::min(batchSize * 2, kFeedBatch);
      std::unique_lock lock(Lock);
      // Once full, the list waits until half of it is done: one wake per many files.
      if (Jobs.size() >= kListedAhead)
        ListRoom.wait(lock, [this] { return NoNewFiles || Jobs.size() <= kListedAhead / 2; });
      if (RunStopped.load()) break;
      if (NoNewFiles) {
        CountedAfterStop += batch.size();
        batch.clear();
        continue;
      }
      for (std::unique_ptr<Job>& listed : batch) {
        listed->Sequence = FrontSequence + Jobs.size();
        Jobs.push_back(std::move(listed));
      }
      Listed += batch.size();
      batch.clear();
      WorkReady.notify_all();
    }
    std::lock_guard lock(Lock);
    ListDone = true;
    WorkReady.notify_all();
    PrintReady.notify_all();
  }

  void Work() {
    ReadBuffer buffer(Options.SliceSize + kRecordSpan);
    std::unique_lock lock(Lock);
    for (;;) {
      if (RunStopped.load()) return;
      if (Job* job = SliceToTake()) {
        const std::size_t slice = job->NextSlice++;
        if (job->NextSlice == job->SliceCount) Slicing.erase(std::find(Slicing.begin(), Slicing.end(), job));
        Unit* unit = HandOut(*job);
        lock.unlock();
        RunSlice(*job, slice, unit->Out, buffer);
        lock.lock();
        Finished(*job, *unit);
        continue;
      }
      if (!NoNewFiles && FrontSequence + Jobs.size() > NextToOpen && WindowHasRoom()) {
        OpenBatch(lock, buffer);
        continue;
      }
      const bool nothingToOpen = NoNewFiles || (ListDone && FrontSequence + Jobs.size() == NextToOpen);
      if (nothingToOpen && Opening == 0 && Slicing.empty()) return;
      if (!WindowHasRoom()) WindowFull = true;
      WorkReady.wait(lock);
    }
  }

  // Takes several files at once when many wait, so that small files cost few
  // turns of the lock; each is opened and scanned in order, and a big one's
  // further slices are handed to the others as soon as it is open.
  void OpenBatch(std::unique_lock<std::mutex>& lock, ReadBuffer& buffer) {
    const std::uint64_t waiting = FrontSequence + Jobs.size() - NextToOpen;
    // A rewrite takes one file at a time: output that fails stops it after the files begun.
    const std::size_t most = Command.StopsAtOnceOnOutputFailure() ? kOpenBatch : 1;
    const std::size_t count = static_cast<std::size_t>(
        std::clamp<std::uint64_t>(waiting / std::max<std::size_t>(Options.Threads, 1), 1, most));
    std::array<std::pair<Job*, Unit*>, kOpenBatch> batch{};
    std::size_t taken = 0;
    while (taken < count && FrontSequence + Jobs.size() > NextToOpen && WindowHasRoom()) {
      Job& job = *Jobs[static_cast<std::size_t>(NextToOpen - FrontSequence)];
      ++NextToOpen;
      job.Taken = true;
      job.NextSlice = 1;
      ++Opening;
      batch[taken++] = {&job, HandOut(job)};
    }
    lock.unlock();
    for (std::size_t i = 0; i < taken; ++i) {
      Job& job = *batch[i].first;
      SliceOutput& out = batch[i].second->Out;
      const bool more = OpenFile(job, out);
      if (more && job.SliceCount > 1) {
        lock.lock();
        job.Opened = true;
        if (!job.Cancelled) {
          Slicing.insert(
              std::upper_bound(Slicing.begin(), Slicing.end(), &job,
                               [](const Job* a, const Job* b) { return a->Sequence < b->Sequence; }),
              &job);
          WorkReady.notify_all();
        }
        lock.unlock();
      }
      if (more) RunSlice(job, 0, out, buffer);
    }
    lock.lock();
    for (std::size_t i = 0; i < taken; ++i) {
      batch[i].first->Opened = true;
      --Opening;
      Finished(*batch[i].first, *batch[i].second);
    }
  }

  // Wakes the printer only when it waits for this very unit: the units after
  // it it finds done by itself.
  void Finished(Job& job, Unit& unit) {
    unit.Done = true;
    HeldBytes += unit.Out.Rows.Size();
    if (!Jobs.empty() && Jobs.front().get() == &job && job.Units.front().get() == &unit)
      PrintReady.notify_one();
  }

  // The first file, in order, with a slice to hand out, if it may take a place.
  Job* SliceToTake() {
    while (!Slicing.empty() && Slicing.front()->Cancelled) Slicing.erase(Slicing.begin());
    if (Slicing.empty()) return nullptr;
    Job* job = Slicing.front();
    const bool head = !Jobs.empty() && Jobs.front().get() == job;
    if (WindowHasRoom() || (head && job->Units.size() < HeadSlices)) return job;
    return nullptr;
  }

  bool WindowHasRoom() const { return InFlight < kWindowUnits && HeldBytes < kWindowBytes; }

  Unit* HandOut(Job& job) {
    std::unique_ptr<Unit> unit;
    if (!SpareUnits.empty()) {
      unit = std::move(SpareUnits.back());
      SpareUnits.pop_back();
    } else {
      unit = std::make_unique<Unit>();
    }
    Unit* raw = unit.get();
    job.Units.push_back(std::move(unit));
    ++InFlight;
    return raw;
  }

  // Opens the file and decides its slices; false when there is nothing to scan.
  bool OpenFile(Job& job, SliceOutput& out) {
    const InputFile& input = job.Input;
    auto fail = [&out](std::string message) {
      out.Messages.push_back(std::move(message));
      out.Failed = true;
      out.EndsFile = true;
      return false;
    };
    const auto shown = [&input] { return ShownPathText(input.ShownPath); };
    if (!input.Problem.empty()) {
      return fail(shown() + ": " + input.Problem +
                  (input.ProblemError != 0 ? ": " + SystemReason(input.ProblemError) : std::string()));
    }
    const OpenedInput opened = OpenInput(input, FileAccess::Read, job.Reader);
    if (opened.IsSymlink) return fail(shown() + ": not opened: it is a symbolic link now");
    if (opened.NotRegular) return fail(shown() + ": not a regular file");
    if (opened.Error != 0) return fail(shown() + ": cannot open for reading: " + SystemReason(opened.Error));
    job.Size = opened.Size;
    // A file that tells no size (/proc) is read to its end in one unit; any
    // other is read up to the size it told, a small one in one read.
    job.Stream = !opened.HasSize || opened.Size == 0;
    if (!job.Stream) job.SliceCount = static_cast<std::size_t>((job.Size - 1) / Options.SliceSize + 1);
    std::string prefix = Options.PathsOnRows ? ShownPathText(input.ShownPath) + "\t" : std::string();
    job.Work = Command.Begin(input, job.Reader, std::move(prefix));
    return true;
  }

  void RunSlice(Job& job, std::size_t slice, SliceOutput& out, ReadBuffer& buffer) {
    if (!job.Abandoned.load()) {
      if (job.Stream) {
        ScanStream(job, out, buffer);
      } else {
        ScanSlice(job, slice, out, buffer);
      }
    }
    if (job.Work->Commits()) {
      CommitInTurn(job, slice, out);
    } else if (out.EndsFile || slice + 1 == job.SliceCount) {
      job.Work->Finish(out);
    }
    Bytes.fetch_add(out.Bytes, std::memory_order_relaxed);
  }

  void ScanSlice(Job& job, std::size_t slice, SliceOutput& out, ReadBuffer& buffer) {
    const std::uint64_t start = std::uint64_t{slice} * Options.SliceSize;
    const auto length =
        static_cast<std::size_t>(std::min<std::uint64_t>(Options.SliceSize, job.Size - start));
    // Up to the size told: a read that would meet the end would cost one more call to learn it.
    const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.Size(), job.Size - start));
    const IoResult read = job.Reader.ReadAt(start, {buffer.Data(), wanted});
    if (read.Error != 0) {
      out.Messages.push_back(ReadFailure(job.Input, start, read.Error));
      out.Failed = true;
      out.EndsFile = true;
      return;
    }
    // The file may have shrunk since it was opened: it ends where the read did.
    const std::size_t last = std::min(length, read.Count);
    if (read.Count < length) out.EndsFile = true;
    out.Bytes = last;
    SliceSink sink(*job.Work, out, RunStopped, job.Abandoned);
    ScanBuffer({buffer.Data(), read.Count}, start, 0, last, sink);
  }

  // A stream, or a file read to its end: blocks with the last kRecordSpan
  // bytes of each carried into the next, so that no face is cut.
  void ScanStream(Job& job, SliceOutput& out, ReadBuffer& buffer) {
    SliceSink sink(*job.Work, out, RunStopped, job.Abandoned);
    std::uint8_t* const data = buffer.Data();
    std::size_t held = 0;
    std::uint64_t heldStart = 0;  // offset of data[0]
    for (;;) {
      const std::span<std::uint8_t> room{data + held, buffer.Size() - held};
      const IoResult read = job.Stream && job.Input.IsStandardInput
                                ? job.Reader.Read(room)
                                : job.Reader.ReadAt(heldStart + held, room);
      held += read.Count;
      out.Bytes += read.Count;
      const bool atEnd = read.Error != 0 || read.Count < room.size();
      const std::size_t complete = atEnd ? held : held - kRecordSpan;
      if (ScanBuffer({data, held}, heldStart, 0, complete, sink).Stopped) return;
      if (read.Error != 0) {
        out.Messages.push_back(ReadFailure(job.Input, heldStart + held, read.Error));
        out.Failed = true;
        out.EndsFile = true;
        return;
      }
      if (atEnd) return;
      std::memmove(data, data + complete, held - complete);
      heldStart += complete;
      held -= complete;
    }
  }

  void CommitInTurn(Job& job, std::size_t slice, SliceOutput& out) {
    std::unique_lock turn(job.CommitLock);
    job.CommitTurn.wait(turn, [&] { return job.NextCommit == slice; });
    if (!job.CommitsEnded) {
      if (!job.Abandoned.load()) job.Work->Commit(out);
      if (out.EndsFile || slice + 1 == job.SliceCount || job.Abandoned.load()) {
        job.CommitsEnded = true;
        job.Work->Finish(out);
      }
      if (out.EndsFile) {
        std::lock_guard lock(Lock);
        job.Cancelled = true;
        PrintReady.notify_one();
      }
    } else {
      out.Rows.Clear();  // after the end of the file: nothing of it counts
    }
    ++job.NextCommit;
    job.CommitTurn.notify_all();
  }

  // The printer: the head file's units in slice order, then the next file.
  void Print() {
    std::unique_lock lock(Lock);
    for (;;) {
      if (RunStopped.load()) return;
      if (!PrintReady.wait_for(lock, kProgressTick, [this] { return HeadReady(); })) {
        // Slow going: what is held goes out now.
        lock.unlock();
        Out.Flush();
        lock.lock();
      }
      if (Out.Progress().Enabled()) {
        const RunProgress progress{Result.FilesDone, Listed, ListDone, Bytes.load(std::memory_order_relaxed)};
        lock.unlock();
        Out.Progress().Update(progress);
        lock.lock();
      }
      if (!HeadReady()) continue;
      if (Jobs.empty()) return;  // the list is done
      Job& job = *Jobs.front();
      if (!job.Taken) return;  // no new files: the rest is not done
      if (job.Units.empty()) {
        FinishHead(lock);
        continue;
      }
      Unit& unit = *job.Units.front();
      const bool dropping = job.Dropping;
      lock.unlock();
      PrintUnit(job, unit.Out, dropping);
      lock.lock();
      if (unit.Out.EndsFile) {
        job.Dropping = true;
        job.Cancelled = true;
        job.Abandoned.store(true);
      }
      HeldBytes -= unit.Out.Rows.Size();
      unit.Out.Reset();
      unit.Done = false;
      SpareUnits.push_back(std::move(job.Units.front()));
      job.Units.pop_front();
      --InFlight;
      // A full window wakes the workers once it is half empty, not for every unit;
      // the head's own slices go on at once.
      if (WindowFull && InFlight <= kWindowUnits / 2 && HeldBytes <= kWindowBytes / 2) {
        WindowFull = false;
        WorkReady.notify_all();
      } else if (job.SliceCount > 1) {
        WorkReady.notify_one();
      }
    }
  }

  // Whether the printer has something to do: the head's next unit is done, the
  // head is complete, or there is no head to wait for.
  bool HeadReady() const {
    if (Jobs.empty()) return ListDone || NoNewFiles;
    const Job& job = *Jobs.front();
    if (!job.Taken) return NoNewFiles;
    if (!job.Units.empty()) return job.Units.front()->Done;
    return job.Opened && (job.Cancelled || job.NextSlice >= job.SliceCount);
  }

  void FinishHead(std::unique_lock<std::mutex>& lock) {
    std::unique_ptr<Job> job = std::move(Jobs.front());
    Jobs.pop_front();
    ++FrontSequence;
    ++Result.FilesDone;
    if (Jobs.size() == kListedAhead / 2) ListRoom.notify_one();
    lock.unlock();
    job.reset();  // closes it
    lock.lock();
  }

  void PrintUnit(Job& job, const SliceOutput& out, bool dropping) {
    if (!dropping) {
      if (out.Rows.Size() != 0 && !Out.PrintRows(out.Rows.View())) OutputFailed();
      for (const std::string& message : out.Messages) Out.Report(message);
      if (out.Failed && !job.CountedFailed) {
        job.CountedFailed = true;
        ++Result.FilesFailed;
      }
      if (out.StopsRun) StopNewFiles();
    }
  }

  void OutputFailed() {
    std::lock_guard lock(Lock);
    if (Command.StopsAtOnceOnOutputFailure()) {
      RunStopped.store(true);
      NoNewFiles = true;
    } else {
      NoNewFiles = true;
    }
    WorkReady.notify_all();
    ListRoom.notify_all();
  }

  void StopNewFiles() {
    std::lock_guard lock(Lock);
    NoNewFiles = true;
    WorkReady.notify_all();
    ListRoom.notify_all();
  }

  const PipelineOptions& Options;
  PipelineCommand& Command;
  Console& Out;
  const std::size_t HeadSlices;

  std::mutex Lock;
  std::condition_variable WorkReady;
  std::condition_variable PrintReady;
  std::condition_variable ListRoom;
  std::deque<std::unique_ptr<Job>> Jobs;  // listed, not yet printed to the end, in order
  std::uint64_t FrontSequence = 0;        // of Jobs.front()
  std::uint64_t NextToOpen = 0;
  std::uint64_t Listed = 0;
  std::uint64_t CountedAfterStop = 0;
  std::vector<Job*> Slicing;  // opened, slices left to hand out, in order
  std::vector<std::unique_ptr<Unit>> SpareUnits;
  std::size_t InFlight = 0;
  std::size_t HeldBytes = 0;  // rows of finished units not yet printed
  std::size_t Opening = 0;
  bool ListDone = false;
  bool NoNewFiles = false;
  bool WindowFull = false;  // a worker waits for room in the window
  std::atomic<bool> RunStopped{false};
  std::atomic<std::uint64_t> Bytes{0};
  PipelineResult Result;
};

}  // namespace

void SliceOutput::Reset() {
  Rows.Clear();
  Messages.clear();
  EndsFile = false;
  Failed = false;
  StopsRun = false;
  Records = 0;
  Bytes = 0;
  Changes.clear();
  ChangeRows.clear();
  AlreadySet = 0;
}

PipelineResult RunPipeline(const PipelineOptions& options, PipelineCommand& command, Console& console) {
  return Pipeline(options, command, console).Run();
}

std::size_t SliceSizeFromEnvironment() {
  const char* text = std::getenv(kSliceSizeVariable);
  if (text == nullptr) return kDefaultSliceSize;
  char* end = nullptr;
  const unsigned long long size = std::strtoull(text, &end, 10);
  return end != text && *end == '\0' && size > 0 && size <= kLargestSliceSize ? static_cast<std::size_t>(size)
                                                                              : kDefaultSliceSize;
}

}  // namespace glyphwright::cli
