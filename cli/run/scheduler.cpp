// The files wait in a window, from their listing until printed, in print
// order. A worker takes the earliest work it may: a file whose earlier sight
// has ended, a further unit of an open file, or the next files to begin. A
// unit is committed in file order right after its scan, by whichever worker
// finds it next in turn, so that no worker waits for another. The window is
// bounded by the rows its finished units hold and by a count of units; the
// file at the head may always take a few units more, so that the window can
// never fill with later work while the printer waits for the head.
#include "scheduler.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <unordered_map>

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
// The rows storage a spare unit keeps: a dense slice's rows (of the widest,
// a mapped one), so that the next slice does not grow its buffer again and
// touch fresh pages, which costs more than the scan; more is freed once
// printed. The spares together keep a few such buffers at most.
constexpr std::size_t kKeptRowBytes = std::size_t{4} << 20;
constexpr std::size_t kMostSpareRowBytes = std::size_t{8} << 20;
constexpr std::size_t kMostSpareUnits = 1024;
// The most units the printer takes in one look.
constexpr std::size_t kPrintBatch = 256;

struct Unit {
  SliceOutput Out;
  bool Scanned = false;
  bool Committed = false;
  std::size_t CountedBytes = 0;  // as HeldBytes counts it
};

// What a unit's output holds: its rows, and what the command keeps beside them.
std::size_t BytesHeld(const SliceOutput& out) {
  return out.Rows.Size() + (out.Payload != nullptr ? out.Payload->BytesHeld() : 0);
}

// A job's units in hand-out order. A file in one unit keeps it in place, so
// that most files take no storage for it; further units go in a vector.
class UnitQueue {
 public:
  bool empty() const { return size() == 0; }
  std::size_t size() const { return (InPlaceFront ? 1 : 0) + Slots.size() - Begin; }
  std::unique_ptr<Unit>& operator[](std::size_t index) {
    if (InPlaceFront) return index == 0 ? InPlace : Slots[Begin + index - 1];
    return Slots[Begin + index];
  }
  std::unique_ptr<Unit>& front() { return (*this)[0]; }
  std::unique_ptr<Unit>& back() { return Slots.empty() ? InPlace : Slots.back(); }
  void push_back(std::unique_ptr<Unit> unit) {
    if (empty()) {
      Slots.clear();
      Begin = 0;
      InPlace = std::move(unit);
      InPlaceFront = true;
      return;
    }
    // The slots before Begin are empty: dropped once they are half, so that each moves once.
    if (Begin != 0 && Begin >= Slots.size() / 2) {
      Slots.erase(Slots.begin(), Slots.begin() + static_cast<std::ptrdiff_t>(Begin));
      Begin = 0;
    }
    Slots.push_back(std::move(unit));
  }
  void pop_front() {
    if (InPlaceFront) {
      InPlace.reset();
      InPlaceFront = false;
    } else {
      Slots[Begin++].reset();
    }
  }

 private:
  std::unique_ptr<Unit> InPlace;
  bool InPlaceFront = false;  // InPlace is the front; the rest follow in Slots
  std::vector<std::unique_ptr<Unit>> Slots;
  std::size_t Begin = 0;
};

// One file, from its listing until it is printed and no worker holds it.
struct Job {
  Job(std::shared_ptr<ScheduledFile> file, std::uint64_t sequence)
      : File(std::move(file)), Sequence(sequence) {}

  const std::shared_ptr<ScheduledFile> File;
  const std::uint64_t Sequence;
  // A hint to the scans of its units that their output is not wanted; set under
  // the lock, read without order: what counts is decided under the lock.
  std::atomic<bool> Abandoned{false};

  // Under the scheduler's lock.
  bool Begun = false;
  bool Opened = false;  // Open has returned
  ScheduledFile::Opening Opening;
  bool WaitsForSight = false;  // an earlier sight of the file has not ended
  std::shared_ptr<Job> NextSight;
  std::size_t NextUnit = 0;  // the next to hand out, from 1
  std::size_t NextCommit = 0;
  bool Committing = false;
  bool Finished = false;
  std::size_t EndUnit = 0;  // with Finished: the last unit printed
  // Units handed out and not yet printed; the first is unit FrontUnit.
  UnitQueue Units;
  std::size_t FrontUnit = 0;
  // Unit 0, set as the job is begun; its worker reaches it without the lock.
  Unit* First = nullptr;

  Unit& At(std::size_t unit) { return *Units[unit - FrontUnit]; }
  bool HasUnit(std::size_t unit) const { return unit >= FrontUnit && unit - FrontUnit < Units.size(); }
  bool UnitsLeft() const { return !Finished && NextUnit != 0 && NextUnit < Opening.Units; }
};

using JobPointer = std::shared_ptr<Job>;

bool EarlierJob(const JobPointer& a, const JobPointer& b) {
  return a->Sequence < b->Sequence;
}

void InsertInOrder(std::vector<JobPointer>& jobs, JobPointer job) {
  jobs.insert(std::upper_bound(jobs.begin(), jobs.end(), job, EarlierJob), std::move(job));
}

}  // namespace

class Scheduler {
 public:
  Scheduler(const ScheduleLimits& limits, FileSource& source, SchedulePrinter& printer)
      : Limits(limits),
        Source(source),
        Printer(printer),
        HeadUnits(std::max<std::size_t>(limits.Threads, 1) * kHeadUnitsPerWorker + 1) {}

  ScheduleResult Run() {
    ScheduleResult result;
    std::vector<Thread> workers;
    Thread feeder;
    Source.ReserveWorker(0);
    if (Limits.Threads > 1) {
      for (std::size_t i = 0; i < Limits.Threads; ++i) {
        Thread worker;
        if (!Source.ReserveWorker(i) || !worker.Start([this, i] { Work(i); })) break;
        workers.push_back(std::move(worker));
      }
      if (workers.size() < Limits.Threads) Printer.FewerThreads(workers.size(), Limits.Threads);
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

  bool WindowHasRoom() const { return UnitsInWindow < Limits.WindowUnits && HeldBytes < Limits.WindowBytes; }
  const JobPointer& JobAt(std::uint64_t sequence) const {
    return Window[static_cast<std::size_t>(sequence - Head)];
  }
  std::uint64_t ListedEnd() const { return Head + Window.size(); }
  bool Stopping() const { return StopAll || Ended; }

  bool MayTakeUnit(const Job& job) const {
    return WindowHasRoom() || (job.Sequence == Head && job.Units.size() < HeadUnits);
  }
  bool MayBegin() const {
    return !NoNewFiles && NextBegin < ListedEnd() && WindowHasRoom() &&
           (Limits.MostBeginning == 0 || Beginning < Limits.MostBeginning) &&
           (Limits.MostOpen == 0 || NextBegin - Head < Limits.MostOpen);
  }

  // The earliest work there is, handed out (under the lock).
  Task TakeTask() {
    Task task;
    if (Stopping()) return task;
    // A file ready to start comes before the further units of later files.
    const JobPointer* slicing = Slicing.empty() ? nullptr : &Slicing.front();
    if (!ReadyToStart.empty() &&
        (slicing == nullptr || ReadyToStart.front()->Sequence < (*slicing)->Sequence)) {
      task.Kind = TaskKind::Start;
      task.Job = ReadyToStart.front();
      ReadyToStart.erase(ReadyToStart.begin());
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
      const std::size_t room = Limits.WindowUnits > UnitsInWindow ? Limits.WindowUnits - UnitsInWindow : 1;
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
        job.Units.push_back(NewUnit());
        job.First = job.Units.back().get();
        ++UnitsInWindow;
      }
      NextBegin += count;
      ++Beginning;
    }
    return task;
  }

  bool HasTask() const {
    if (Stopping()) return false;
    return !ReadyToStart.empty() || (!Slicing.empty() && MayTakeUnit(*Slicing.front())) || MayBegin();
  }

  std::size_t HandOut(Job& job) {
    job.Units.push_back(NewUnit());
    ++UnitsInWindow;
    return job.NextUnit++;
  }

  std::unique_ptr<Unit> NewUnit() {
    if (SpareUnits.empty()) return std::make_unique<Unit>();
    std::unique_ptr<Unit> unit = std::move(SpareUnits.back());
    SpareUnits.pop_back();
    SpareRowBytes -= unit->Out.Rows.Storage();
    return unit;
  }

  // What the unit's output holds now, as HeldBytes counts it.
  void Count(Unit& unit) {
    const std::size_t now = BytesHeld(unit.Out);
    HeldBytes = HeldBytes - unit.CountedBytes + now;
    unit.CountedBytes = now;
  }

  // A unit printed, made ready for reuse by the printer, whose own it is now.
  static void Empty(Unit& unit) {
    unit.Out.Reset();
    unit.Out.Rows.ClearKeeping(kKeptRowBytes);
    unit.Scanned = unit.Committed = false;
    unit.CountedBytes = 0;
  }

  // Wakes a worker when there is work it may take; each worker woken wakes the next.
  void WakeWorker() {
    if (IdleWorkers != 0 && HasTask()) WorkReady.notify_one();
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
  };

  // Runs the task with the lock released; returns with it held.
  void RunTask(Task task, Guard& lock, Scratch& scratch) {
    std::vector<JobPointer>& done = scratch.Done;
    switch (task.Kind) {
      case TaskKind::None:
        return;
      case TaskKind::Begin: {
        std::vector<JobPointer>& jobs = scratch.Begun;
        jobs.clear();
        for (std::size_t i = 0; i < task.Count; ++i) jobs.push_back(JobAt(task.FirstBegun + i));
        lock.unlock();
        for (const JobPointer& job : jobs) {
          // Set by Stop under the lock, read here without order: the rest is dropped anyway.
          if (job->Abandoned.load(std::memory_order_relaxed)) break;
          BeginJob(job, task.Worker, lock, done);
        }
        break;
      }
      case TaskKind::Start:
        lock.unlock();
        StartOpened(task.Job, task.Worker, lock, done);
        break;
      case TaskKind::Unit: {
        Unit& unit = task.Job->At(task.Unit);
        lock.unlock();
        task.Job->File->Scan(task.Unit, unit.Out, task.Job->Abandoned, task.Worker);
        lock.lock();
        UnitScanned(task.Job, task.Unit, lock);
        return;
      }
    }
    lock.lock();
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
      Count(first);
      job->NextCommit = 1;
      EndJob(*job, 0);
    }
    if (!done.empty()) WakeWorker();
    done.clear();
  }

  // With one sight at a time: sights are matched in list order, so each job
  // waits until every earlier one has opened and told what it is.
  void MarkOpened(Job& job) {
    job.Opened = true;
    if (!Limits.OneSightAtATime) return;
    if (job.Opening.HasIdentity) InsertInOrder(AwaitingEarlierOpens, JobAt(job.Sequence));
    while (OpenedThrough < ListedEnd() && JobAt(OpenedThrough)->Opened) ++OpenedThrough;
    std::size_t matched = 0;
    for (const JobPointer& waiting : AwaitingEarlierOpens) {
      if (waiting->Sequence >= OpenedThrough) break;
      ++matched;
      auto [place, first] = LatestSight.try_emplace(waiting->Opening.Identity, waiting);
      if (first) {
        InsertInOrder(ReadyToStart, waiting);
      } else {
        place->second->NextSight = waiting;
        waiting->WaitsForSight = true;
        place->second = waiting;
      }
    }
    AwaitingEarlierOpens.erase(AwaitingEarlierOpens.begin(),
                               AwaitingEarlierOpens.begin() + static_cast<std::ptrdiff_t>(matched));
  }

  // Commits what is now in turn; the lock is held on entry and on return.
  void UnitScanned(const JobPointer& pointer, std::size_t unit, Guard& lock) {
    Job& job = *pointer;
    job.At(unit).Scanned = true;
    if (job.Finished && unit > job.EndUnit) {
      --UnitsInWindow;  // after the file's end: never printed
      WakeWorker();
      return;
    }
    // Counted from its scan, not its commit: scans that run ahead of the commits are held too.
    Count(job.At(unit));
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
      Count(next);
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
      --UnitsInWindow;
      HeldBytes -= after.CountedBytes;
      after.CountedBytes = 0;
    }
    if (job.NextSight != nullptr) {
      job.NextSight->WaitsForSight = false;
      InsertInOrder(ReadyToStart, std::move(job.NextSight));
    } else if (job.Opening.HasIdentity && Limits.OneSightAtATime) {
      const auto latest = LatestSight.find(job.Opening.Identity);
      if (latest != LatestSight.end() && latest->second.get() == &job) LatestSight.erase(latest);
    }
    if (job.Sequence == Head) WakePrinter();
  }

  void Work(std::size_t worker) {
    Scratch scratch;
    Guard lock(Lock);
    for (;;) {
      if (Stopping()) return;
      Task task = TakeTask();
      if (task.Kind == TaskKind::None) {
        ++IdleWorkers;
        WorkReady.wait(lock);
        --IdleWorkers;
        continue;
      }
      task.Worker = worker;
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
    Scratch scratch;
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
      PrinterWaits = true;
      PrinterWoken = false;
      // The tick is the printer's own: a flush and the progress line while the head is slow.
      const bool woken = PrintReady.wait_for(lock, kPrintTick, [this] { return PrinterWoken; });
      PrinterWaits = false;
      if (!woken) {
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
      Empty(*ready.Printed);
      rowBytes += ready.RowBytes;
      PrintedUnits.push_back(std::move(ready.Printed));
      // A file in several units holds its handles until freed: it goes here,
      // off the lock, not with the small ones to the thread that lists.
      if (ready.FileEnds && ready.Job->Opening.Units == 1) PrintedFiles.push_back(std::move(ready.Job));
    }
    batch.clear();  // the head's own, still in the window
    lock.lock();
    HeldBytes -= rowBytes;
    UnitsInWindow -= printed;
    // Those with storage beyond the spares' share stay to be freed without the lock.
    std::size_t kept = 0;
    for (std::unique_ptr<Unit>& unit : PrintedUnits) {
      const std::size_t storage = unit->Out.Rows.Storage();
      if (SpareUnits.size() == kMostSpareUnits || SpareRowBytes + storage > kMostSpareRowBytes) {
        PrintedUnits[kept++] = std::move(unit);
        continue;
      }
      SpareRowBytes += storage;
      SpareUnits.push_back(std::move(unit));
    }
    PrintedUnits.resize(kept);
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
    if (IdleWorkers == 0 || !HasTask()) return;
    // One at a time: each worker woken wakes the next while there is work (see Work).
    const bool halfEmpty = UnitsInWindow <= Limits.WindowUnits / 2 && HeldBytes <= Limits.WindowBytes / 2;
    const bool headWork = !ReadyToStart.empty() || (!Slicing.empty() && Slicing.front()->Sequence == Head);
    if (halfEmpty || headWork) {
      WorkReady.notify_one();
    }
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
  // Everything below, under Lock.
  std::deque<JobPointer> Window;  // listed and not yet printed; the first is the head
  std::uint64_t Head = 0;         // the head's sequence
  std::uint64_t NextBegin = 0;
  std::uint64_t OpenedThrough = 0;  // every job before it has opened
  std::vector<JobPointer> AwaitingEarlierOpens;
  std::unordered_map<FileIdentity, JobPointer, FileIdentityHash> LatestSight;
  std::vector<JobPointer> ReadyToStart;  // open, held back before, free now; in order
  std::vector<JobPointer> Slicing;       // started, units left to hand out; in order
  std::vector<std::unique_ptr<Unit>> SpareUnits;
  std::size_t SpareRowBytes = 0;  // the rows storage the spare units keep
  struct ReadyUnit {
    JobPointer Job;
    std::unique_ptr<Unit> Printed;
    std::size_t RowBytes;  // as counted in HeldBytes
    bool FileEnds;
  };
  // The printer's own, kept for their storage.
  std::vector<ReadyUnit> PrintBatch;
  std::vector<std::unique_ptr<Unit>> PrintedUnits;
  std::vector<JobPointer> PrintedFiles;
  // Files printed, let go of by the thread that lists (and so made them): the
  // allocator frees them without taking another thread's arena.
  std::vector<JobPointer> Retired;
  std::size_t UnitsInWindow = 0;
  std::size_t HeldBytes = 0;
  std::size_t BatchSize = 1;
  std::size_t IdleWorkers = 0;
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
