// The scheduler's plain parts: the units and jobs it moves, the window's
// budget, the pool of spare units and the queue of sights of a file. None
// has a lock of its own: each is kept under the scheduler's one lock, and
// every call below is made with it held.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <unordered_map>
#include <vector>

#include "platform.h"
#include "scheduler.h"

namespace glyphwright::cli::scheduling {

struct Unit {
  SliceOutput Out;
  bool Scanned = false;
  bool Committed = false;
  std::size_t CountedBytes = 0;  // as the budget counts it
};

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
  void push_back(std::unique_ptr<Unit> unit);
  void pop_front();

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
  // Written once, by the worker that opens the job, before the job is
  // published under the lock; read only after that.
  ScheduledFile::Opening Opening;

  // Under the scheduler's lock.
  bool Begun = false;
  bool Opened = false;         // Open has returned
  bool WaitsForSight = false;  // an earlier sight of the file has not ended
  std::shared_ptr<Job> NextSight;
  std::size_t NextUnit = 0;  // the next to hand out, from 1
  std::size_t NextCommit = 0;
  bool Committing = false;
  bool Finished = false;
  std::size_t EndUnit = 0;  // with Finished: the last unit printed
  // What its latest unit scanned held: each unit handed out is counted at it
  // until its own scan, so that the window bounds the scans in flight too.
  std::size_t UnitBytes = 0;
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

inline void InsertInOrder(std::vector<JobPointer>& jobs, JobPointer job) {
  const auto earlier = [](const JobPointer& a, const JobPointer& b) { return a->Sequence < b->Sequence; };
  jobs.insert(std::upper_bound(jobs.begin(), jobs.end(), job, earlier), std::move(job));
}

// The window's budget: the units handed out and not yet printed (or dropped),
// and the bytes their outputs hold, each bounded.
class WindowBudget {
 public:
  WindowBudget(std::size_t mostUnits, std::size_t mostBytes) : MostUnits(mostUnits), MostBytes(mostBytes) {}

  bool HasRoom() const { return Units < MostUnits && Bytes < MostBytes; }
  bool HalfEmpty() const { return Units <= MostUnits / 2 && Bytes <= MostBytes / 2; }
  // How many more units it takes; one, even when full.
  std::size_t UnitRoom() const { return MostUnits > Units ? MostUnits - Units : 1; }
  std::size_t UnitsHeld() const { return Units; }

  // A unit handed out, counted at what it is expected to hold.
  void Add(Unit& unit, std::size_t expected) {
    ++Units;
    Bytes += expected;
    unit.CountedBytes = expected;
  }
  // What the unit's output holds now.
  void Count(Unit& unit);
  // A unit that is never printed: after its file's end.
  void Drop(Unit& unit);
  // Units printed, with the bytes they were counted at.
  void Printed(std::size_t units, std::size_t bytes) {
    Units -= units;
    Bytes -= bytes;
  }

 private:
  const std::size_t MostUnits;
  const std::size_t MostBytes;
  std::size_t Units = 0;
  std::size_t Bytes = 0;
};

// Units printed and kept for the next ones, with the storage of their rows,
// so that a long run allocates only at its start.
class UnitPool {
 public:
  std::unique_ptr<Unit> Take();
  // Empties a printed unit for reuse; off the lock, by the printer, whose it is now.
  static void Empty(Unit& unit);
  // Keeps those of units it has room for; the rest stay in units, to be freed off the lock.
  void Keep(std::vector<std::unique_ptr<Unit>>& units);

 private:
  std::vector<std::unique_ptr<Unit>> Spares;
  std::size_t SpareRowBytes = 0;  // the rows storage the spares keep
};

// With one sight at a time: a file met twice in the list is worked one sight
// after the other. Sights are matched in list order, so each job waits until
// every earlier one has opened and told what file it is.
class SightQueue {
 public:
  // job has opened; window holds the jobs listed and not printed, from sequence head on.
  void Opened(Job& job, const std::deque<JobPointer>& window, std::uint64_t head);
  // job has ended: the next sight of its file is ready to start.
  void Ended(Job& job);

  bool HasReady() const { return !Ready.empty(); }
  std::uint64_t FirstReady() const { return Ready.front()->Sequence; }
  JobPointer TakeReady() {
    JobPointer job = std::move(Ready.front());
    Ready.erase(Ready.begin());
    return job;
  }

 private:
  std::uint64_t OpenedThrough = 0;  // every job before it has opened
  std::vector<JobPointer> AwaitingEarlierOpens;
  std::unordered_map<FileIdentity, JobPointer, FileIdentityHash> LatestSight;
  std::vector<JobPointer> Ready;  // open, held back before, free now; in order
};

}  // namespace glyphwright::cli::scheduling
