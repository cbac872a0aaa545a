// The files wait in a window, from their listing until printed, in print
// order. A worker takes the earliest work it may: a file whose earlier sight
// has ended, a further unit of an open file, or the next files to begin. A
// unit is committed in file order right after its scan, by whichever worker
// finds it next in turn, so that no worker waits for another. The window is
// bounded by the rows its units hold (one still being scanned counted at
// what its file's last unit held) and by a count of units; the file at the
// head may always hold a few units more (those the printer is printing among
// them), so that the window can never fill with later work while the printer
// waits for the head.
//
// Why no wake-up is lost. A worker sleeps only when, under the lock, it
// found no task (HasTask false). Whatever makes HasTask true happens under
// the lock, and each such change is followed, in the same hold, by a call
// that wakes a sleeper while one is not yet woken: a file listed or
// published, a unit scanned or committed, a file ended (WakeWorker), and
// room made by the printer (WakeWorkersAfterPrint). The printer wakes only
// at half room, or for the head's work; that is enough: when every worker
// sleeps, every unit handed out has been scanned and committed (a unit is
// committed by the worker that scanned it or by the one committing before
// it), so the printer prints them all and the window empties past half.
// A worker woken takes its task and wakes the next while tasks remain, so k
// tasks made ready at once reach k sleepers. The printer sleeps only when the
// head has no committed unit and it has no work of its own; the head's
// commit, its end, a listing, the list's end and EndEarly each wake it (the
// tick only flushes and draws progress).
//
// Why the run ends with every begun file finished. Files are begun in list
// order (NextBegin), so the files begun are exactly those before NextBegin.
// The printer returns, short of a stop, only when the head is not begun (or
// nothing is left): every file before it was printed, and a file is printed
// only after its last unit was committed and Finish ran (EndJob). So every
// begun file was finished, and Run joins the workers, whose tasks each end
// with a unit scanned or a file published. On a stop (StopAll, which the
// pipeline asks only for a command that writes nothing) begun files are
// dropped: no unit is committed after it, and the workers return at their
// next look.
//
// Test runs (ScheduleLimits::Checks) check both: on the printer's tick, that
// no task is ready while every worker sleeps unwoken; at the end, that no
// begun file and no unit is left.
#include "scheduler.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <deque>

#include "scheduler_parts.h"
#include "threads.h"

namespace glyphwright::cli {

void SliceOutput::Reset() {
  Rows.Clear();
  Messages.clear();
  EndsFile = false;
  EndsScan = false;
  Failed = false;
  StopsRun = false;
  EndsRun = false;
  Bytes = 0;
  Tally = {};
  if (Payload != nullptr) Payload->Reset();
}

namespace {

constexpr std::chrono::milliseconds kPrintTick{100};
// The most files the list hands over at once; the first go one by one, so that work starts at once.
constexpr std::size_t kListBatch = 256;
// Units of the head file it may take beyond the window, per worker.
constexpr std::size_t kHeadUnitsPerWorker = 1;
// The most units the printer takes in one look.
constexpr std::size_t kPrintBatch = 256;

}  // namespace

using scheduling::InsertInOrder;
using scheduling::Job;
using scheduling::JobPointer;
using scheduling::Unit;
using scheduling::UnitPool;

class Scheduler {
 public:
  Scheduler(const ScheduleLimits& limits, FileSource& source, SchedulePrinter& printer)
      : Limits(limits),
        Source(source),
        Printer(printer),
        HeadUnits(std::max<std::size_t>(limits.Threads, 1) * kHeadUnitsPerWorker + 1),
        Budget(limits.WindowUnits, limits.WindowBytes) {}

  ScheduleResult Run() {
    ScheduleResult result;
    std::vector<Thread> workers;
    Thread feeder;
    // Every worker's room is made before the first starts, so that no worker
    // runs while the source grows what the workers share.
    Source.ReserveWorker(0);
    std::size_t reserved = 1;
    if (Limits.Threads > 1) {
      while (reserved < Limits.Threads && Source.ReserveWorker(reserved)) ++reserved;
      for (std::size_t i = 0; i < reserved; ++i) {
        Thread worker;
        if (!worker.Start([this, i] { Work(i); })) break;
        workers.push_back(std::move(worker));
      }
      if (workers.size() < Limits.Threads) Printer.FewerThreads(workers.size(), Limits.Threads);
    }
    {
      std::lock_guard lock(Lock);
      Workers = workers.size();
    }
    CallerWorks = workers.empty();
    CallerLists = CallerWorks || !feeder.Start([this] { Feed(); });
    Print();
    {
      std::lock_guard lock(Lock);
      Ended = true;
      WorkReady.notify_all();
      ListRoom.notify_all();
    }
    for (Thread& worker : workers) worker.join();
    if (feeder.joinable()) feeder.join();
    if (Limits.Checks) CheckEveryBegunJobEnded();
    for (const JobPointer& job : Window)
      if (!job->Begun) ++NotBegun;
    result.NotBegun = NotBegun;
    return result;
  }

  void EndEarly(PrintVerdict verdict) {
    std::lock_guard lock(Lock);
    EndedEarly = true;
    TakeVerdict(verdict);
    // The printer may wait for files the list will now never hand over.
    WakePrinter();
  }

 private:
  enum class TaskKind { None, Start, Unit, Begin };
  struct Task {
    TaskKind Kind = TaskKind::None;
    JobPointer Job;
    std::size_t Unit = 0;
    std::size_t Worker = 0;
    std::uint64_t FirstBegun = 0;  // Begin: the jobs from this sequence on
    std::size_t Count = 0;
  };

  using Guard = std::unique_lock<Mutex>;

  const JobPointer& JobAt(std::uint64_t sequence) const {
    return Window[static_cast<std::size_t>(sequence - Head)];
  }
  std::uint64_t ListedEnd() const { return Head + Window.size(); }
  bool Stopping() const { return StopAll || Ended; }

  // The head's few units beyond the window count those the printer has taken
  // out and not yet given back, so that it holds no more than a few in all.
  bool MayTakeUnit(const Job& job) const {
    return Budget.HasRoom() || (job.Sequence == Head && job.Units.size() + PrinterHolds < HeadUnits);
  }
  bool MayBegin() const {
    return !NoNewFiles && NextBegin < ListedEnd() && Budget.HasRoom() &&
           (Limits.MostBeginning == 0 || Beginning < Limits.MostBeginning) &&
           (Limits.MostOpen == 0 || NextBegin - Head < Limits.MostOpen);
  }

  // The earliest work there is, handed out (under the lock).
  Task TakeTask() {
    Task task;
    if (Stopping()) return task;
    // A file ready to start comes before the further units of later files.
    const JobPointer* slicing = Slicing.empty() ? nullptr : &Slicing.front();
    if (Sights.HasReady() && (slicing == nullptr || Sights.FirstReady() < (*slicing)->Sequence)) {
      task.Kind = TaskKind::Start;
      task.Job = Sights.TakeReady();
      return task;
    }
    if (slicing != nullptr && MayTakeUnit(**slicing)) {
      task.Kind = TaskKind::Unit;
      task.Job = *slicing;
      task.Unit = HandOut(*task.Job);
      if (!task.Job->UnitsLeft()) Slicing.erase(Slicing.begin());
      return task;
    }
    if (MayBegin()) {
      const std::size_t waiting = static_cast<std::size_t>(ListedEnd() - NextBegin);
      const std::size_t room = Budget.UnitRoom();
      const std::size_t workers = std::max<std::size_t>(Limits.Threads, 1);
      std::size_t count =
          std::clamp<std::size_t>(waiting / workers, 1, std::max<std::size_t>(Limits.OpenBatch, 1));
      count = std::min({count, waiting, std::max<std::size_t>(room, 1)});
      if (Limits.MostOpen != 0)
        count = std::min(count, static_cast<std::size_t>(Head + Limits.MostOpen - NextBegin));
      task.Kind = TaskKind::Begin;
      task.FirstBegun = NextBegin;
      task.Count = count;
      for (std::size_t i = 0; i < count; ++i) {
        Job& job = *JobAt(NextBegin + i);
        job.Begun = true;
        job.Units.push_back(Pool.Take());
        job.First = job.Units.back().get();
        Budget.Add(*job.First, 0);
      }
      NextBegin += count;
      ++Beginning;
    }
    return task;
  }

  bool HasTask() const {
    if (Stopping()) return false;
    return Sights.HasReady() || (!Slicing.empty() && MayTakeUnit(*Slicing.front())) || MayBegin();
  }

  std::size_t HandOut(Job& job) {
    job.Units.push_back(Pool.Take());
    Budget.Add(*job.Units.back(), job.UnitBytes);
    return job.NextUnit++;
  }

  // Wakes a worker when there is work it may take; each worker woken wakes the next.
  void WakeWorker() {
    if (HasTask()) WakeOneWorker();
  }
  // A worker already woken and not yet running is not woken again.
  void WakeOneWorker() {
    if (IdleWorkers <= WakeupsOwed) return;
    ++WakeupsOwed;
    WorkReady.notify_one();
  }
  void WakePrinter() {
    if (!PrinterWaits) return;
    PrinterWoken = true;
    PrintReady.notify_one();
  }

  // A worker's own lists, kept for their storage.
  struct Scratch {
    std::vector<JobPointer> Begun;
    std::vector<JobPointer> Done;  // small files finished on this worker, published together
    // The last task's job: it may have been printed meanwhile, and its last
    // reference (its handles, its mapping) goes off the lock.
    JobPointer Held;
  };

  // Lets go of the last task's job with the lock released; false when there was none.
  static bool LetGo(Guard& lock, Scratch& scratch) {
    if (scratch.Held == nullptr) return false;
    lock.unlock();
    scratch.Held.reset();
    lock.lock();
    return true;
  }

  // Runs the task with the lock released; returns with it held.
  void RunTask(Task task, Guard& lock, Scratch& scratch) {
    std::vector<JobPointer>& done = scratch.Done;
    switch (task.Kind) {
      case TaskKind::None:
        return;
      case TaskKind::Begin: {
        std::vector<JobPointer>& jobs = scratch.Begun;
        for (std::size_t i = 0; i < task.Count; ++i) jobs.push_back(JobAt(task.FirstBegun + i));
        lock.unlock();
        scratch.Held.reset();
        for (const JobPointer& job : jobs) {
          // Set by Stop under the lock, read here without order: the rest is dropped anyway.
          if (job->Abandoned.load(std::memory_order_relaxed)) break;
          BeginJob(job, task.Worker, lock, done);
        }
        // Off the lock: one in several units may be printed already.
        jobs.clear();
        break;
      }
      case TaskKind::Start:
        lock.unlock();
        scratch.Held.reset();
        StartOpened(task.Job, task.Worker, lock, done);
        break;
      case TaskKind::Unit: {
        Unit& unit = task.Job->At(task.Unit);
        lock.unlock();
        scratch.Held.reset();
        task.Job->File->Scan(task.Unit, unit.Out, task.Job->Abandoned, task.Worker);
        lock.lock();
        UnitScanned(task.Job, task.Unit, lock);
        scratch.Held = std::move(task.Job);
        return;
      }
    }
    lock.lock();
    scratch.Held = std::move(task.Job);
    Publish(done);
    // After Publish's wake-up, which is not for this room: the worker takes its
    // next task before it sleeps (Work), so it begins the next files itself.
    if (task.Kind == TaskKind::Begin) --Beginning;
  }

  // Opens the job and, when nothing holds it back, starts it; the lock is
  // released on entry and on return.
  void BeginJob(const JobPointer& job, std::size_t worker, Guard& lock, std::vector<JobPointer>& done) {
    Unit& first = *job->First;
    ScheduledFile::Opening opening;
    const bool opened = job->File->Open(first.Out, opening);
    if (!opened) {
      first.Out.EndsFile = true;
      opening.Units = 1;
    }
    // Nobody else looks at it before it is published under the lock.
    job->Opening = opening;
    if (Limits.OneSightAtATime) {
      lock.lock();
      MarkOpened(*job);
      const bool held = opened && job->Opening.HasIdentity;
      // It may be one that waits, or the earliest ready: another worker may take it.
      if (held) WakeWorker();
      lock.unlock();
      if (held) return;
    }
    if (!opened) {
      CommitAlone(*job, first);
      done.push_back(job);
      return;
    }
    StartOpened(job, worker, lock, done);
  }

  // An open job's first unit; the lock is released on entry and on return.
  void StartOpened(const JobPointer& job, std::size_t worker, Guard& lock, std::vector<JobPointer>& done) {
    job->File->Start();
    Unit& first = *job->First;
    if (job->Opening.Units == 1) {
      job->File->Scan(0, first.Out, job->Abandoned, worker);
      CommitAlone(*job, first);
      done.push_back(job);
      return;
    }
    lock.lock();
    Publish(done);
    job->NextUnit = 1;
    InsertInOrder(Slicing, job);
    WakeWorker();
    lock.unlock();
    job->File->Scan(0, first.Out, job->Abandoned, worker);
    lock.lock();
    UnitScanned(job, 0, lock);
    lock.unlock();
  }

  // A file in one unit: nobody else commits it, so no turn is needed (and at
  // this cost it is told its end whether it commits or not).
  static void CommitAlone(Job& job, Unit& unit) {
    job.File->Commit(unit.Out);
    job.File->Finish(unit.Out);
  }

  // Files in one unit, scanned and committed: ready to print.
  void Publish(std::vector<JobPointer>& done) {
    for (const JobPointer& job : done) {
      Unit& first = *job->First;
      first.Scanned = first.Committed = true;
      Budget.Count(first);
      job->NextCommit = 1;
      EndJob(*job, 0);
    }
    if (!done.empty()) WakeWorker();
    done.clear();
  }

  void MarkOpened(Job& job) {
    job.Opened = true;
    if (Limits.OneSightAtATime) Sights.Opened(job, Window, Head);
  }

  // Commits what is now in turn; the lock is held on entry and on return.
  void UnitScanned(const JobPointer& pointer, std::size_t unit, Guard& lock) {
    Job& job = *pointer;
    job.At(unit).Scanned = true;
    if (job.Finished && unit > job.EndUnit) {
      Budget.Drop(job.At(unit));  // after the file's end: never printed
      WakeWorker();
      return;
    }
    // Counted from its scan, not its commit: scans that run ahead of the commits are held too.
    CountUnit(job, job.At(unit));
    if (job.Committing || unit != job.NextCommit) return;
    job.Committing = true;
    while (job.HasUnit(job.NextCommit) && job.At(job.NextCommit).Scanned && !StopAll) {
      const std::size_t index = job.NextCommit;
      Unit& next = job.At(index);
      const auto isLast = [&] { return next.Out.EndsFile || index + 1 >= job.Opening.Units; };
      bool last = isLast();
      if (job.Opening.Commits) {
        lock.unlock();
        job.File->Commit(next.Out);
        last = isLast();
        if (last) job.File->Finish(next.Out);
        lock.lock();
      }
      next.Committed = true;
      CountUnit(job, next);
      ++job.NextCommit;
      if (last) {
        EndJob(job, index);
        break;
      }
      if (job.Sequence == Head) WakePrinter();
    }
    job.Committing = false;
    WakeWorker();
  }

  void CountUnit(Job& job, Unit& unit) {
    Budget.Count(unit);
    job.UnitBytes = unit.CountedBytes;
  }

  void EndJob(Job& job, std::size_t endUnit) {
    job.Finished = true;
    job.EndUnit = endUnit;
    job.Abandoned.store(true, std::memory_order_relaxed);
    const auto slicing =
        std::find_if(Slicing.begin(), Slicing.end(), [&job](const JobPointer& p) { return p.get() == &job; });
    if (slicing != Slicing.end()) Slicing.erase(slicing);
    for (std::size_t unit = endUnit + 1; job.HasUnit(unit); ++unit) {
      Unit& after = job.At(unit);
      if (!after.Scanned) continue;  // these go when their scans return
      Budget.Drop(after);
    }
    if (Limits.OneSightAtATime) Sights.Ended(job);
    if (job.Sequence == Head) WakePrinter();
  }

  void Work(std::size_t worker) {
    Scratch scratch;  // before the lock: what it holds goes once the lock is released
    Guard lock(Lock);
    for (;;) {
      if (Stopping()) return;
      Task task = TakeTask();
      if (task.Kind == TaskKind::None) {
        if (LetGo(lock, scratch)) continue;
        ++IdleWorkers;
        WorkReady.wait(lock);
        --IdleWorkers;
        if (WakeupsOwed != 0) --WakeupsOwed;
        continue;
      }
      task.Worker = worker;
      ++TasksTaken;
      WakeWorker();
      RunTask(std::move(task), lock, scratch);
    }
  }

  // Lists a batch; the lock is held on entry and on return. False once the list is done.
  bool ListBatch(Guard& lock) {
    const std::size_t wanted =
        std::min(BatchSize, Limits.ListAhead - std::min(Limits.ListAhead, Window.size()));
    // Only the thread that lists adds to the window: the numbers from here are its own.
    const std::uint64_t first = ListedEnd();
    std::vector<JobPointer>& retired = ListScratch.Retired;
    retired.swap(Retired);
    lock.unlock();
    std::vector<JobPointer>& batch = ListScratch.Batch;
    bool more = true;
    while (batch.size() < std::max<std::size_t>(wanted, 1)) {
      // A printed file let go of before each new one: the storage just freed
      // is what the allocator hands out next, from this thread's own cache.
      if (!retired.empty()) retired.pop_back();
      std::shared_ptr<ScheduledFile> file = Source.Next();
      if (file == nullptr) {
        more = false;
        break;
      }
      batch.push_back(std::make_shared<Job>(std::move(file), first + batch.size()));
    }
    retired.clear();
    lock.lock();
    BatchSize = std::min(BatchSize * 2, kListBatch);
    for (JobPointer& job : batch) Window.push_back(std::move(job));
    batch.clear();
    if (!more) ListDone = true;
    WakeWorker();
    WakePrinter();
    return more;
  }

  void Feed() {
    Guard lock(Lock);
    bool more = true;
    while (more && !Stopping() && !NoNewFiles) {
      if (Window.size() >= Limits.ListAhead) {
        FeederWaits = true;
        ListRoom.wait(lock);
        FeederWaits = false;
        continue;
      }
      more = ListBatch(lock);
    }
    if (more && NoNewFiles && !StopAll && !EndedEarly) CountTheRest(lock);
    ListDone = true;
    WakePrinter();
  }

  // The rest of the list is never begun: counted, so that the summary tells it.
  void CountTheRest(Guard& lock) {
    lock.unlock();
    std::uint64_t rest = 0;
    while (Source.Next() != nullptr) ++rest;
    lock.lock();
    NotBegun += rest;
  }

  ScheduleProgress Progress() const { return {ListedEnd(), ListDone}; }

  // The calling thread: prints each file's units in order; works too when
  // there are no workers, and lists when there is no feeder.
  void Print() {
    Scratch scratch;  // before the lock: what it holds goes once the lock is released
    Guard lock(Lock);
    auto lastPause = MonotonicClock::now();
    for (;;) {
      if (StopAll) return;
      if (!Window.empty() && Window.front()->Begun) {
        const JobPointer head = Window.front();
        if (!head->Units.empty() && head->Units.front()->Committed) {
          PrintReadyUnits(lock);
          continue;
        }
      } else if (NoNewFiles || (Window.empty() && ListDone)) {
        // Nothing more is begun: what is left in the list stays so.
        if (CallerLists && !ListDone && !StopAll && !EndedEarly) CountTheRest(lock);
        return;
      }
      if (CallerLists && !ListDone && !NoNewFiles && Window.size() < Limits.ListAhead &&
          (NextBegin == ListedEnd() || !CallerWorks)) {
        ListBatch(lock);
        continue;
      }
      if (CallerWorks) {
        Task task = TakeTask();
        if (task.Kind != TaskKind::None) {
          if (MonotonicClock::now() - lastPause >= kPrintTick) {
            lastPause = MonotonicClock::now();
            PauseHere(lock);
          }
          RunTask(std::move(task), lock, scratch);
          continue;
        }
      }
      if (LetGo(lock, scratch)) continue;
      PrinterWaits = true;
      PrinterWoken = false;
      // The tick is the printer's own: a flush and the progress line while the head is slow.
      const bool woken = PrintReady.wait_for(lock, kPrintTick, [this] { return PrinterWoken; });
      PrinterWaits = false;
      if (!woken) {
        if (Limits.Checks) CheckNoWakeupLost();
        // Slow going: what is held goes out now.
        lastPause = MonotonicClock::now();
        PauseHere(lock);
      }
    }
  }

  // The printer's pause, with the lock held on entry and on return.
  void PauseHere(Guard& lock) {
    const ScheduleProgress progress = Progress();
    lock.unlock();
    const PrintVerdict verdict = Printer.Pause(progress);
    lock.lock();
    TakeVerdict(verdict);
  }

  void TakeVerdict(PrintVerdict verdict) {
    if (verdict == PrintVerdict::StopAll) Stop();
    if (verdict != PrintVerdict::GoOn) CloseClaims();
  }

  // The committed units in order from the head, taken in one look and printed
  // without the lock.
  void PrintReadyUnits(Guard& lock) {
    std::vector<ReadyUnit>& batch = PrintBatch;
    while (batch.size() < kPrintBatch && !Window.empty()) {
      const JobPointer& head = Window.front();
      if (!head->Begun || head->Units.empty() || !head->Units.front()->Committed) break;
      const std::size_t index = head->FrontUnit++;
      const bool fileEnds = head->Finished && index == head->EndUnit;
      std::unique_ptr<Unit> unit = std::move(head->Units.front());
      head->Units.pop_front();
      const std::size_t rowBytes = unit->CountedBytes;
      if (fileEnds) {
        batch.push_back({std::move(Window.front()), std::move(unit), rowBytes, true});
        Window.pop_front();
        ++Head;
      } else {
        batch.push_back({head, std::move(unit), rowBytes, false});
      }
    }
    PrinterHolds = batch.size();
    const ScheduleProgress progress = Progress();
    lock.unlock();
    PrintedUnits.clear();  // those the spares had no room for
    PrintVerdict verdict = PrintVerdict::GoOn;
    const auto take = [&](PrintVerdict said) {
      if (said == PrintVerdict::GoOn || verdict == PrintVerdict::StopAll || said == verdict) return;
      verdict = said;
      // At once, not after the batch: the workers begin no file meanwhile.
      lock.lock();
      TakeVerdict(verdict);
      lock.unlock();
    };
    for (const ReadyUnit& ready : batch) {
      take(Printer.Print(*ready.Job->File, ready.Printed->Out));
      if (verdict == PrintVerdict::StopAll) break;
      if (ready.FileEnds) take(Printer.FileDone(*ready.Job->File, progress));
    }
    // What the lock must see is summed up here, so that it is held for a few moves only.
    std::size_t rowBytes = 0;
    const std::size_t printed = batch.size();
    for (ReadyUnit& ready : batch) {
      UnitPool::Empty(*ready.Printed);
      rowBytes += ready.RowBytes;
      PrintedUnits.push_back(std::move(ready.Printed));
      // A file in several units holds its handles until freed: it goes here,
      // off the lock, not with the small ones to the thread that lists.
      if (ready.FileEnds && ready.Job->Opening.Units == 1) PrintedFiles.push_back(std::move(ready.Job));
    }
    batch.clear();  // the head's own, still in the window
    lock.lock();
    Budget.Printed(printed, rowBytes);
    PrinterHolds = 0;
    // Those the pool has no room for stay to be freed without the lock.
    Pool.Keep(PrintedUnits);
    Retired.insert(Retired.end(), std::make_move_iterator(PrintedFiles.begin()),
                   std::make_move_iterator(PrintedFiles.end()));
    PrintedFiles.clear();
    TakeVerdict(verdict);
    if (FeederWaits && Window.size() <= Limits.ListAhead / 2) ListRoom.notify_one();
    WakeWorkersAfterPrint();
  }

  // A worker that found the window full is woken once it is half empty, not
  // for each unit printed; work of the head's (or one held back before) at once.
  void WakeWorkersAfterPrint() {
    if (!HasTask()) return;
    // One at a time: each worker woken wakes the next while there is work (see Work).
    const bool halfEmpty = Budget.HalfEmpty();
    const bool headWork = Sights.HasReady() || (!Slicing.empty() && Slicing.front()->Sequence == Head);
    if (halfEmpty || headWork) WakeOneWorker();
  }

  // Test runs check what the argument at the top says, so that a lost
  // wake-up fails the run rather than hanging it.
  [[noreturn]] static void CheckFailed(const char* what) {
    WriteAll(StandardStream::Error, std::string("glyphwright-cli: scheduler check failed: ") + what + "\n");
    std::abort();
  }

  // On the printer's tick: every worker asleep, none of them woken, and a task
  // ready, on two ticks in a row with no task taken between them.
  void CheckNoWakeupLost() {
    const bool idleWithTask = !CallerWorks && IdleWorkers == Workers && WakeupsOwed == 0 && HasTask();
    if (idleWithTask && IdleWithTaskAtLastCheck && TasksTaken == TasksAtLastCheck)
      CheckFailed("every worker sleeps while a task is ready");
    IdleWithTaskAtLastCheck = idleWithTask;
    TasksAtLastCheck = TasksTaken;
  }

  // After the workers are joined: unless the run was stopped, nothing begun is
  // left unfinished or unprinted.
  void CheckEveryBegunJobEnded() {
    std::lock_guard lock(Lock);
    if (StopAll) return;
    for (const JobPointer& job : Window)
      if (job->Begun) CheckFailed("a file begun was not printed");
    if (Budget.UnitsHeld() != 0) CheckFailed("units are left in the window");
  }

  void CloseClaims() {
    if (NoNewFiles) return;
    NoNewFiles = true;
    ListRoom.notify_all();
  }

  void Stop() {
    StopAll = true;
    for (const JobPointer& job : Window) job->Abandoned.store(true, std::memory_order_relaxed);
    WorkReady.notify_all();
    ListRoom.notify_all();
  }

  const ScheduleLimits& Limits;
  FileSource& Source;
  SchedulePrinter& Printer;
  const std::size_t HeadUnits;
  bool CallerWorks = false;  // set before any other thread looks
  bool CallerLists = false;
  // The lister's own lists, kept for their storage; only the thread that lists touches them.
  struct {
    std::vector<JobPointer> Retired;
    std::vector<JobPointer> Batch;
  } ListScratch;

  Mutex Lock;
  ConditionVariable WorkReady;   // a task to take, or the end
  ConditionVariable PrintReady;  // the head's next unit committed, files listed, or the list done
  ConditionVariable ListRoom;    // room in the window for more files, or the end
  // Everything below is under Lock, but the printer's own lists (PrintBatch,
  // PrintedUnits, PrintedFiles), which only the calling thread touches.
  std::deque<JobPointer> Window;  // listed and not yet printed; the first is the head
  std::uint64_t Head = 0;         // the head's sequence
  std::uint64_t NextBegin = 0;
  scheduling::SightQueue Sights;
  std::vector<JobPointer> Slicing;  // started, units left to hand out; in order
  scheduling::WindowBudget Budget;
  std::size_t PrinterHolds = 0;  // units the printer has taken out and not yet given back
  UnitPool Pool;
  struct ReadyUnit {
    JobPointer Job;
    std::unique_ptr<Unit> Printed;
    std::size_t RowBytes;  // as the budget counted it
    bool FileEnds;
  };
  // The printer's own, kept for their storage.
  std::vector<ReadyUnit> PrintBatch;
  std::vector<std::unique_ptr<Unit>> PrintedUnits;
  std::vector<JobPointer> PrintedFiles;
  // Files printed, let go of by the thread that lists (and so made them): the
  // allocator frees them without taking another thread's arena.
  std::vector<JobPointer> Retired;
  std::size_t BatchSize = 1;
  std::size_t IdleWorkers = 0;
  std::size_t WakeupsOwed = 0;  // workers woken that have not run yet
  std::size_t Workers = 0;      // started
  std::uint64_t TasksTaken = 0;
  std::uint64_t TasksAtLastCheck = 0;
  bool IdleWithTaskAtLastCheck = false;
  std::size_t Beginning = 0;  // workers running a Begin task
  bool PrinterWaits = false;
  bool PrinterWoken = false;
  bool FeederWaits = false;
  bool ListDone = false;
  bool NoNewFiles = false;
  bool StopAll = false;
  bool Ended = false;       // the printer is gone
  bool EndedEarly = false;  // from outside: the rest of the list is left unread
  std::uint64_t NotBegun = 0;
};

Schedule::Schedule(const ScheduleLimits& limits, FileSource& source, SchedulePrinter& printer)
    : Impl(std::make_unique<Scheduler>(limits, source, printer)) {}

Schedule::~Schedule() = default;

ScheduleResult Schedule::Run() {
  return Impl->Run();
}

void Schedule::EndEarly(PrintVerdict verdict) {
  Impl->EndEarly(verdict);
}

ScheduleResult RunSchedule(const ScheduleLimits& limits, FileSource& source, SchedulePrinter& printer) {
  return Schedule(limits, source, printer).Run();
}

}  // namespace glyphwright::cli
