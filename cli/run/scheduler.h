// The scheduler under the pipeline: one thread lists the files, workers open
// and scan them (a big file in units, on several workers at once), and the
// calling thread prints each file's units in list order, holding a bounded
// window of finished units. It is one monitor: every change of shared state
// happens under one lock, and each wait is woken by the change it waits for.
// It knows nothing of files or rows: the pipeline and the tests plug in.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform.h"
#include "text_buffer.h"

namespace glyphwright::cli {

// What a command keeps of a unit beside its rows (a rewrite's changes): made,
// read and emptied by the command alone; the scheduler only counts and keeps it.
class UnitPayload {
 public:
  virtual ~UnitPayload() = default;
  virtual void Reset() = 0;
  // What it holds, counted in the window of units not yet printed.
  virtual std::size_t BytesHeld() const = 0;
};

// The counts a command keeps in each unit.
inline constexpr std::size_t kTallies = 4;

// What one unit of a file gives: rows, then messages, in order.
struct SliceOutput {
  TextBuffer Rows;
  std::vector<std::string> Messages;  // each without the program's prefix
  bool EndsFile = false;              // nothing of the file after this unit is printed
  bool EndsScan = false;              // set by a record: the scan of the file stops at it
  bool Failed = false;                // the file counts as failed
  bool StopsRun = false;              // no file is started after this one
  bool EndsRun = false;               // nothing after this unit is begun or printed
  std::uint64_t Bytes = 0;            // scanned
  // What the command counts (records, changes), per unit so that no counter is
  // shared between workers; the printer sums them.
  std::array<std::uint64_t, kTallies> Tally{};
  std::unique_ptr<UnitPayload> Payload;  // kept, with the unit, for the next file's
  std::size_t Worker = 0;                // the worker scanning it, set as its scan begins
  void Reset();
};

// One file as the scheduler moves it. Its calls come from any thread, but
// never two at once, except Scan of different units.
class ScheduledFile {
 public:
  virtual ~ScheduledFile() = default;
  struct Opening {
    std::size_t Units = 1;
    bool HasIdentity = false;  // without one, the file is never held back for another sight
    FileIdentity Identity;
    // false: a file in several units needs no Commit and no Finish (one in a single unit gets both).
    bool Commits = true;
  };
  // Opens it; false when it ends there (out tells why). Nothing else runs before.
  virtual bool Open(SliceOutput& out, Opening& opening) = 0;
  // Once every earlier sight of the same file is finished; before any Scan.
  virtual void Start() = 0;
  // stop turns true when the unit's work is no longer wanted (a hint: its output is dropped anyway).
  // worker: which of the workers reserved runs it.
  virtual void Scan(std::size_t unit, SliceOutput& out, const std::atomic<bool>& stop,
                    std::size_t worker) = 0;
  // Each unit in order, after its Scan and before it is printed.
  virtual void Commit(SliceOutput& out) = 0;
  // After the last Commit: of the last unit, or of the one that ended the file.
  virtual void Finish(SliceOutput& out) = 0;
};

// The files in print order, from one thread.
class FileSource {
 public:
  virtual ~FileSource() = default;
  virtual std::shared_ptr<ScheduledFile> Next() = 0;  // nullptr after the last
  // On the calling thread, for each worker in turn (0 first, and always)
  // before any starts; false when there is no room for it: the run goes on with fewer.
  virtual bool ReserveWorker(std::size_t /*worker*/) { return true; }
};

enum class PrintVerdict { GoOn, NoNewFiles, StopAll };

struct ScheduleProgress {
  std::uint64_t Listed = 0;
  bool ListDone = false;
};

// Runs on the calling thread only.
class SchedulePrinter {
 public:
  virtual ~SchedulePrinter() = default;
  // Each unit of each file, in order, up to the one that ended it.
  virtual PrintVerdict Print(ScheduledFile& file, const SliceOutput& out) = 0;
  // After the file's last unit; what it says is taken as Print's verdict is.
  virtual PrintVerdict FileDone(ScheduledFile& file, const ScheduleProgress& progress) = 0;
  // Nothing to print for a while, or the calling thread is about to work:
  // show what is held. What it says is taken as Print's verdict is.
  virtual PrintVerdict Pause(const ScheduleProgress& progress) = 0;
  // Before the first file: the system made fewer workers than asked for (none: the calling thread works).
  virtual void FewerThreads(std::size_t /*made*/, std::size_t /*wanted*/) {}
};

struct ScheduleLimits {
  std::size_t Threads = 1;                         // with one, the calling thread does all the work itself
  std::size_t WindowBytes = std::size_t{4} << 20;  // rows of finished units not yet printed
  std::size_t WindowUnits = 1024;                  // units begun and not yet printed
  std::size_t ListAhead = 2048;                    // files listed and not yet printed
  std::size_t OpenBatch = 4;                       // files a worker begins at once (1: one by one)
  std::size_t MostBeginning = 0;                   // workers beginning files at once (0: every worker)
  std::size_t MostOpen = 0;      // files begun and not yet printed, each holding handles (0: no bound)
  bool OneSightAtATime = false;  // a file met twice: the second sight waits for the first's end
  bool Checks = false;           // test runs: the scheduler checks its own argument and aborts if it fails
};

struct ScheduleResult {
  std::uint64_t NotBegun = 0;  // listed (or left in the list) and never begun
};

class Scheduler;

// A run that another thread may end early (an interrupt).
class Schedule {
 public:
  Schedule(const ScheduleLimits& limits, FileSource& source, SchedulePrinter& printer);
  ~Schedule();
  Schedule(const Schedule&) = delete;
  Schedule& operator=(const Schedule&) = delete;

  // Runs every file of source; returns once each begun file is finished.
  ScheduleResult Run();
  // From any thread, before, during or after Run: as if the printer had said
  // verdict, except that the rest of the list is neither listed nor counted.
  void EndEarly(PrintVerdict verdict);

 private:
  std::unique_ptr<Scheduler> Impl;
};

ScheduleResult RunSchedule(const ScheduleLimits& limits, FileSource& source, SchedulePrinter& printer);

}  // namespace glyphwright::cli
