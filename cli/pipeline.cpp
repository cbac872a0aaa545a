// Scheduling: the files are numbered in the order they print and wait in a
// fixed ring of jobs until they are printed. Workers claim the next files
// with one atomic step; a file's first unit (its opening and first slice) is
// published with a release store, and the printer takes finished files in
// order without the lock, sleeping only while the file it needs is not done.
// A big file's further slices, each a slice's worth of work, go through the
// lock. The window is bounded by the bytes its finished units hold and by a
// count of units, so that many small files flow and a dense file's rows stay
// a few MiB. The file at the head may always take slices (up to a count of
// its own), so that the window can never fill with later work while the
// printer waits for the head: no deadlock.
#include "pipeline.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "platform.h"
#include "scan.h"
#include "shown_path.h"
#include "threads.h"

namespace glyphwright::cli {
namespace {

constexpr std::size_t kBufferAlignment = 64;
// A slice size from the environment beyond this is not taken: each worker holds one.
constexpr unsigned long long kLargestSliceSize = 64ull << 20;
// The reorder window: the rows its finished units may hold, and how many units.
constexpr std::size_t kWindowBytes = std::size_t{4} << 20;
constexpr std::size_t kWindowUnits = 512;
// The head file's own slices in flight, per worker.
constexpr std::size_t kHeadSlicesPerWorker = 2;
// Files listed ahead of the printer: the window and room for the list to stay ahead.
constexpr std::size_t kRingSize = 2 * kWindowUnits;
// The rows storage a ring place keeps for its next file; more is freed once printed.
constexpr std::size_t kKeptRowBytes = std::size_t{8} << 10;
// The most files a worker claims at once.
constexpr std::size_t kOpenBatch = 4;
// The most files the list hands over at once.
constexpr std::size_t kFeedBatch = 64;
// Set in the claim counter once no new file may begin.
constexpr std::uint64_t kClaimsClosed = std::uint64_t{1} << 63;
constexpr std::uint64_t kNoFile = ~std::uint64_t{0};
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

// One file, in its ring place from its listing until it is printed.
struct Job {
  std::uint64_t Sequence = 0;
  InputFile Input;
  PlatformFile Reader;
  std::unique_ptr<FileWork> Work;
  bool Stream = false;
  std::uint64_t Size = 0;
  std::size_t SliceCount = 1;
  Unit First;                          // the opening and slice 0
  std::atomic<bool> FirstDone{false};  // published to the printer
  bool CountedFailed = false;          // the printer's own

  // Of a file in several slices, under the pipeline's lock.
  std::size_t NextSlice = 1;  // the next to hand out
  bool Cancelled = false;     // no more slices are handed out
  bool Dropping = false;      // what is still to print of it is dropped
  // Slices from 1 handed out, in order; those before FrontUnit are printed.
  // Not a deque: that allocates as it is made, once for every ring place.
  std::vector<std::unique_ptr<Unit>> Units;
  std::size_t FrontUnit = 0;
  bool HasUnits() const { return FrontUnit < Units.size(); }
  std::size_t UnitCount() const { return Units.size() - FrontUnit; }
  Unit& Front() const { return *Units[FrontUnit]; }
  std::unique_ptr<Unit> PopFront() {
    std::unique_ptr<Unit> unit = std::move(Units[FrontUnit++]);
    if (FrontUnit == Units.size()) {
      Units.clear();
      FrontUnit = 0;
    }
    return unit;
  }
  std::atomic<bool> Abandoned{false};  // workers may give up the slices they hold

  // The commits of its slices, one at a time in slice order.
  Mutex CommitLock;
  ConditionVariable CommitTurn;
  std::size_t NextCommit = 0;
  bool CommitsEnded = false;

  // Ready for the file listed next in this place; the one before is printed.
  void Reuse(std::uint64_t sequence) {
    Sequence = sequence;
    Stream = false;
    Size = 0;
    SliceCount = 1;
    FirstDone.store(false, std::memory_order_relaxed);
    CountedFailed = false;
    NextSlice = 1;
    Cancelled = false;
    Dropping = false;
    Abandoned.store(false, std::memory_order_relaxed);
    NextCommit = 0;
    CommitsEnded = false;
  }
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
        Threads(std::max<std::size_t>(options.Threads, 1)),
        HeadSlices(Threads * kHeadSlicesPerWorker + 1),
        CountsBytes(console.Progress().Enabled()),
        Ring(kRingSize) {}

  PipelineResult Run() {
    Thread feeder([this] { Feed(); });
    std::vector<Thread> workers;
    for (std::size_t i = 0; i < Threads; ++i) workers.emplace_back([this] { Work(); });
    Print();
    {
      // The printer is gone: whatever is not begun is not done.
      std::lock_guard lock(Lock);
      CloseClaims();
      Ended.store(true);
      WorkReady.notify_all();
      ListRoom.notify_all();
    }
    for (Thread& worker : workers) worker.join();
    feeder.join();
    Result.FilesNotDone += Listed.load() - Printed.load() + CountedAfterStop;
    Result.OutputError = Out.OutputError();
    return Result;
  }

 private:
  enum class Head { Ready, Waiting, End };

  Job& JobAt(std::uint64_t sequence) const { return *Ring[static_cast<std::size_t>(sequence % kRingSize)]; }

  bool ClaimsClosed() const { return (Claim.load() & kClaimsClosed) != 0; }
  void CloseClaims() { Claim.fetch_or(kClaimsClosed); }

  // Units claimed or handed out and not yet printed.
  std::uint64_t InWindow() const {
    return (Claim.load() & ~kClaimsClosed) - Printed.load() + SliceUnits.load();
  }
  bool WindowHasRoom() const { return InWindow() < kWindowUnits && HeldBytes.load() < kWindowBytes; }
  bool CanClaim() const {
    const std::uint64_t next = Claim.load();
    return (next & kClaimsClosed) == 0 && next < Listed.load() && WindowHasRoom();
  }

  // Wakes sleeping workers; the state they wait for has changed before.
  void WakeWorkers() {
    if (Sleeping.load() == 0) return;
    std::lock_guard lock(Lock);
    WorkReady.notify_all();
  }

  // The feeder: lists the inputs into the ring ahead of the printer; once no
  // new file may begin, only counts the rest.
  void Feed() {
    std::unique_ptr<InputSource> source = MakeInputSource(Options.Inputs);
    std::uint64_t next = 0;
    std::uint64_t published = 0;
    std::size_t batchSize = 1;  // doubles: the first files go at once, later ones in few wakes
    const auto publish = [&] {
      if (next == published) return;
      Listed.store(next);
      published = next;
      batchSize = std::min(batchSize * 2, kFeedBatch);
      WakeWorkers();
      if (WaitingFor.load() != kNoFile) {
        std::lock_guard lock(Lock);
        PrintReady.notify_one();
      }
    };
    bool more = true;
    while (more && !ClaimsClosed() && !RunStopped.load()) {
      if (next - Printed.load() >= kRingSize) {
        publish();
        std::unique_lock lock(Lock);
        FeederWaiting.store(true);
        // Once full, the list waits until half of it is printed: one wake per many files.
        // Woken as a rule; the tick only stands guard against a wake-up lost
        // in the lock-free hand-offs, so that nothing can wait for ever.
        while (!ListRoom.wait_for(lock, kProgressTick, [&] {
          return Ended.load() || ClaimsClosed() || RunStopped.load() ||
                 next - Printed.load() <= kRingSize / 2;
        })) {
        }
        FeederWaiting.store(false);
        continue;
      }
      std::unique_ptr<Job>& place = Ring[static_cast<std::size_t>(next % kRingSize)];
      if (place == nullptr) place = std::make_unique<Job>();
      place->Reuse(next);
      more = source->Next(place->Input);
      if (more) ++next;
      if (next - published >= batchSize || !more) publish();
    }
    publish();
    if (more && !RunStopped.load()) {
      InputFile rest;
      while (source->Next(rest)) ++CountedAfterStop;
    }
    std::lock_guard lock(Lock);
    ListDone.store(true);
    WorkReady.notify_all();
    PrintReady.notify_all();
  }

  void Work() {
    ReadBuffer buffer(Options.SliceSize + kRecordSpan);
    for (;;) {
      if (RunStopped.load() || Ended.load()) return;
      if (SlicingFiles.load() != 0 && TakeSlice(buffer)) continue;
      std::uint64_t first = 0;
      std::size_t count = 0;
      if (ClaimFiles(first, count)) {
        RunFiles(first, count, buffer);
        continue;
      }
      std::unique_lock lock(Lock);
      Sleeping.fetch_add(1);
      // As for the list: woken as a rule, the tick only a guard.
      while (!WorkReady.wait_for(lock, kProgressTick, [this] {
        if (Ended.load() || RunStopped.load() || SliceToTake() != nullptr) return true;
        // Told before the window is looked at, so that the printer cannot miss it.
        WindowFull.store(true);
        return CanClaim();
      })) {
      }
      Sleeping.fetch_sub(1);
    }
  }

  // The next files in order, several when many wait, so that each worker
  // goes on through a few before it looks again.
  bool ClaimFiles(std::uint64_t& first, std::size_t& count) {
    // A rewrite takes one file at a time: output that fails stops it after the files begun.
    const std::size_t most = Command.StopsAtOnceOnOutputFailure() ? kOpenBatch : 1;
    std::uint64_t next = Claim.load();
    for (;;) {
      if ((next & kClaimsClosed) != 0) return false;
      const std::uint64_t listed = Listed.load();
      const std::uint64_t inWindow = InWindow();
      if (next >= listed || inWindow >= kWindowUnits || HeldBytes.load() >= kWindowBytes) return false;
      const std::uint64_t waiting = listed - next;
      std::uint64_t wanted = std::clamp<std::uint64_t>(waiting / Threads, 1, most);
      wanted = std::min({wanted, waiting, kWindowUnits - inWindow});
      if (Claim.compare_exchange_weak(next, next + wanted)) {
        first = next;
        count = static_cast<std::size_t>(wanted);
        return true;
      }
    }
  }

  // Opens and scans the claimed files in order; a big one's further slices
  // go to the others as soon as it is open.
  void RunFiles(std::uint64_t first, std::size_t count, ReadBuffer& buffer) {
    for (std::uint64_t sequence = first; sequence < first + count; ++sequence) {
      if (RunStopped.load()) return;  // nobody prints any more
      Job& job = JobAt(sequence);
      SliceOutput& out = job.First.Out;
      const bool more = OpenFile(job, out);
      if (more && job.SliceCount > 1) {
        {
          std::lock_guard lock(Lock);
          if (!job.Cancelled) {
            Slicing.insert(
                std::upper_bound(Slicing.begin(), Slicing.end(), &job,
                                 [](const Job* a, const Job* b) { return a->Sequence < b->Sequence; }),
                &job);
            SlicingFiles.store(Slicing.size());
          }
        }
        WakeWorkers();
      }
      if (more) RunSlice(job, 0, out, buffer);
      if (job.SliceCount == 1) {
        // Closed here, not by the printer: its one thread should only print.
        job.Work.reset();
        job.Reader.Close();
      }
      HeldBytes.fetch_add(out.Rows.Size());
      job.FirstDone.store(true);
      if (WaitingFor.load() == sequence) {
        std::lock_guard lock(Lock);
        PrintReady.notify_one();
      }
    }
  }

  // One further slice of the first file in order that has one to hand out.
  bool TakeSlice(ReadBuffer& buffer) {
    std::unique_lock lock(Lock);
    Job* job = SliceToTake();
    if (job == nullptr) return false;
    const std::size_t slice = job->NextSlice++;
    if (job->NextSlice == job->SliceCount) {
      Slicing.erase(std::find(Slicing.begin(), Slicing.end(), job));
      SlicingFiles.store(Slicing.size());
    }
    Unit* unit = HandOut(*job);
    lock.unlock();
    RunSlice(*job, slice, unit->Out, buffer);
    lock.lock();
    unit->Done = true;
    HeldBytes.fetch_add(unit->Out.Rows.Size());
    // Wakes the printer only when it waits for this very unit.
    if (Printed.load() == job->Sequence && &job->Front() == unit) PrintReady.notify_one();
    return true;
  }

  // The first file, in order, with a slice to hand out, if it may take a place.
  Job* SliceToTake() {
    while (!Slicing.empty() && Slicing.front()->Cancelled) Slicing.erase(Slicing.begin());
    SlicingFiles.store(Slicing.size());
    if (Slicing.empty()) return nullptr;
    Job* job = Slicing.front();
    const bool head = Printed.load() == job->Sequence;
    if (WindowHasRoom() || (head && job->UnitCount() < HeadSlices)) return job;
    return nullptr;
  }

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
    SliceUnits.fetch_add(1);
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
        ScanStream(job, out);
      } else {
        ScanSlice(job, slice, out, buffer);
      }
    }
    if (job.Work->Commits()) {
      CommitInTurn(job, slice, out);
    } else if (out.EndsFile || slice + 1 == job.SliceCount) {
      job.Work->Finish(out);
    }
    if (CountsBytes) Bytes.fetch_add(out.Bytes, std::memory_order_relaxed);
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

  // A stream, or a file that tells no size: the engine's own scan, which
  // reads to the end and carries each block's tail into the next.
  void ScanStream(Job& job, SliceOutput& out) {
    SliceSink sink(*job.Work, out, RunStopped, job.Abandoned);
    const ScanResult result = ScanByteFile(job.Reader, sink);
    out.Bytes = result.BytesRead;
    if (result.Status != EngineStatus::ReadFailed) return;
    out.Messages.push_back(ReadFailure(job.Input, result.BytesRead, result.Error));
    out.Failed = true;
    out.EndsFile = true;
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
      if (out.EndsFile && job.SliceCount > 1) {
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

  // The printer: each file in order, its first unit, then its further slices.
  void Print() {
    for (;;) {
      if (RunStopped.load()) return;
      const std::uint64_t sequence = Printed.load();
      if (!AwaitHead(sequence)) return;
      Job& job = JobAt(sequence);
      PrintUnit(job, job.First.Out, false);
      HeldBytes.fetch_sub(job.First.Out.Rows.Size());
      if (job.SliceCount > 1 && !PrintSlices(job)) return;
      job.First.Out.Reset();
      job.First.Out.Rows.ClearKeeping(kKeptRowBytes);
      Printed.store(sequence + 1);
      ++Result.FilesDone;
      if (WindowFull.load() && InWindow() <= kWindowUnits / 2 && HeldBytes.load() <= kWindowBytes / 2) {
        // A full window wakes the workers once it is half empty, not for every file.
        WindowFull.store(false);
        WakeWorkers();
      }
      if (FeederWaiting.load() && Listed.load() - sequence <= kRingSize / 2) {
        std::lock_guard lock(Lock);
        ListRoom.notify_one();
      }
      ShowProgress();
    }
  }

  // Whether the file in order is there to print (false: nothing more will be).
  Head HeadState(std::uint64_t sequence) const {
    const std::uint64_t claim = Claim.load();
    if ((claim & kClaimsClosed) != 0 && (claim & ~kClaimsClosed) <= sequence) return Head::End;
    const bool listDone = ListDone.load();
    if (sequence >= Listed.load()) return listDone ? Head::End : Head::Waiting;
    return JobAt(sequence).FirstDone.load() ? Head::Ready : Head::Waiting;
  }

  bool AwaitHead(std::uint64_t sequence) {
    for (;;) {
      const Head state = HeadState(sequence);
      if (state != Head::Waiting) return state == Head::Ready;
      std::unique_lock lock(Lock);
      WaitingFor.store(sequence);
      const bool ready =
          PrintReady.wait_for(lock, kProgressTick, [&] { return HeadState(sequence) != Head::Waiting; });
      WaitingFor.store(kNoFile);
      lock.unlock();
      if (!ready) {
        // Slow going: what is held goes out now.
        Out.Flush();
        ShowProgress();
      }
    }
  }

  // The further slices of the head file, in order; false when the run stopped.
  bool PrintSlices(Job& job) {
    std::unique_lock lock(Lock);
    if (job.First.Out.EndsFile) Drop(job);
    // The head may take slices of its own beyond the window.
    WorkReady.notify_all();
    for (;;) {
      if (RunStopped.load()) return false;
      const bool handedOut = job.Cancelled || job.NextSlice >= job.SliceCount;
      if (!job.HasUnits() && handedOut) break;
      if (!job.HasUnits() || !job.Front().Done) {
        if (!PrintReady.wait_for(lock, kProgressTick, [&] {
              return job.HasUnits() ? job.Front().Done : job.Cancelled || job.NextSlice >= job.SliceCount;
            })) {
          lock.unlock();
          Out.Flush();
          ShowProgress();
          lock.lock();
        }
        continue;
      }
      Unit& unit = job.Front();
      const bool dropping = job.Dropping;
      lock.unlock();
      PrintUnit(job, unit.Out, dropping);
      ShowProgress();
      lock.lock();
      if (unit.Out.EndsFile) Drop(job);
      HeldBytes.fetch_sub(unit.Out.Rows.Size());
      unit.Out.Reset();  // keeps its storage: the spare units are few, and the next slice fills as much
      unit.Done = false;
      SpareUnits.push_back(job.PopFront());
      SliceUnits.fetch_sub(1);
      // The head's own slices go on at once.
      WorkReady.notify_one();
    }
    lock.unlock();
    job.Work.reset();
    job.Reader.Close();
    return true;
  }

  // Nothing more of the file is handed out or printed.
  void Drop(Job& job) {
    job.Dropping = true;
    job.Cancelled = true;
    job.Abandoned.store(true);
  }

  void ShowProgress() {
    if (!Out.Progress().Enabled()) return;
    Out.Progress().Update({Result.FilesDone, Listed.load(), ListDone.load(), Bytes.load()});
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
    if (Command.StopsAtOnceOnOutputFailure()) RunStopped.store(true);
    StopNewFiles();
  }

  void StopNewFiles() {
    CloseClaims();
    std::lock_guard lock(Lock);
    WorkReady.notify_all();
    ListRoom.notify_all();
  }

  const PipelineOptions& Options;
  PipelineCommand& Command;
  Console& Out;
  const std::size_t Threads;
  const std::size_t HeadSlices;
  const bool CountsBytes;

  // The files from their listing until printed, at Sequence % kRingSize;
  // a place is made by the feeder, and reused once its file is printed.
  std::vector<std::unique_ptr<Job>> Ring;
  std::atomic<std::uint64_t> Listed{0};      // files in the ring, from the feeder
  std::atomic<std::uint64_t> Claim{0};       // the next file to begin, and kClaimsClosed
  std::atomic<std::uint64_t> Printed{0};     // files printed to their end: the head's sequence
  std::atomic<std::uint64_t> HeldBytes{0};   // rows of finished units not yet printed
  std::atomic<std::uint64_t> SliceUnits{0};  // further slices handed out, not printed
  std::atomic<bool> ListDone{false};
  std::atomic<bool> Ended{false};                  // the printer is gone
  std::atomic<bool> RunStopped{false};             // the output failed at once: everything stops
  std::atomic<std::uint64_t> WaitingFor{kNoFile};  // the file the printer sleeps for
  std::atomic<std::size_t> Sleeping{0};            // workers waiting for work
  std::atomic<bool> WindowFull{false};             // a worker may wait for room in the window
  std::atomic<bool> FeederWaiting{false};
  std::atomic<std::size_t> SlicingFiles{0};  // Slicing's size, to be looked at without the lock
  std::atomic<std::uint64_t> Bytes{0};       // scanned, for the progress line
  std::uint64_t CountedAfterStop = 0;        // the feeder's

  // The sleeps, and the further slices of big files.
  Mutex Lock;
  ConditionVariable WorkReady;
  ConditionVariable PrintReady;
  ConditionVariable ListRoom;
  std::vector<Job*> Slicing;  // opened, slices left to hand out, in order
  std::vector<std::unique_ptr<Unit>> SpareUnits;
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
