// The stores into one file, made by the workers that scanned its slices, each
// as soon as that slice's undo log lines are durable: which slices may
// begin, in what order those that touch each other go, and what those under
// way stored once one of them failed. A monitor: every change under one
// lock, each wait woken by the change it waits for.
//
// Stores into different slices are independent but for one case: a store
// changes a byte that an earlier record's head (its charset byte and the
// signature after it) covers, where that record's charset byte lies in an
// earlier slice, up to a head's length before this slice. One thread tests
// that record before the later store; so here the later slice waits, before
// its undo log lines too (undo puts the later store back first), for the
// earlier one to have stored. The later slice sees such a record in the
// bytes read before it and names its slice (Reach::Earliest); the earlier
// slice tells how far its own changes' heads reach.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>
#include <mutex>

#include "threads.h"

namespace glyphwright::cli {

class FileStores {
 public:
  enum class Entry {
    Go,           // store, then Leave
    Closed,       // a failure before it in time, and before it in the file, closed the file to it
    NotWritable,  // the file could not be opened for writing: no slice stores
  };

  // What a slice about to store tells of its changes.
  struct Reach {
    std::size_t Earliest = 0;  // the first slice holding a record whose head reaches it (itself: none)
    std::uint64_t First = 0;   // its first change's offset
    std::uint64_t End = 0;     // past its last change's head
  };

  // Before slice `slice` stores (once, right after its scan). Waits while an
  // earlier slice whose changes' heads reach its first change has not stored.
  // The first to go on opens the file by calling open() (true: opened), with
  // the others waiting; nothing is stored in a file that cannot be opened.
  // A slice that is not told Go has settled here: it stores nothing.
  template <class Open>
  Entry Enter(std::size_t slice, const Reach& reach, Open&& open) {
    std::unique_lock<Mutex> hold(Lock);
    At(slice).Reaches = reach.End;
    At(slice).Known = true;
    Changed.notify_all();
    WaitUntil(hold, [&] { return IsClosed(slice) || EarlierStored(slice, reach); });
    if (IsClosed(slice)) {
      Settle(slice);
      return Entry::Closed;
    }
    if (!OpenTried) {
      OpenTried = true;
      Writable = open();
    }
    if (!Writable) {
      Settle(slice);
      return Entry::NotWritable;
    }
    ++UnderWay;
    return Entry::Go;
  }

  // After an entered slice's store: stored bytes written; ends when it failed
  // or met the file's end, so that no slice after it begins.
  void Leave(std::size_t slice, std::uint64_t stored, bool ends);

  // Instead of Enter, for a slice that stores nothing (no change, or its
  // output is not wanted); ends: its read met the file's end.
  void Pass(std::size_t slice, bool ends);

  struct Told {
    std::uint64_t Stored = 0;  // bytes written by every slice of the file
    bool AnyLater = false;     // a slice after the one closing stored bytes
    std::size_t LastStoring = 0;
  };
  // No slice after `slice` begins from now on; returns once those under way
  // have left, with what the file's slices stored. They are all after it in
  // the file: the slices before it were committed before it, each after its
  // store, and a slice under way waits for nothing but the undo log's flush,
  // which ends whoever waits here.
  Told CloseAfter(std::size_t slice);

  // No slice begins from now on; returns once those under way have left.
  void CloseAll();

  // Whether any byte was written (after CloseAll).
  bool AnyStored();

  // How many wait here now, for an earlier slice or for those under way.
  std::size_t Waiting();

 private:
  struct SliceState {
    bool Known = false;    // Enter has told its reach
    bool Settled = false;  // it has stored, or never will
    std::uint64_t Reaches = 0;
  };

  // A slice from Unsettled on (under the lock).
  SliceState& At(std::size_t slice) {
    const std::size_t index = slice - Unsettled;
    if (index >= Slices.size()) Slices.resize(index + 1);
    return Slices[index];
  }
  bool IsClosed(std::size_t slice) const { return ClosedAll || slice > ClosedAfter; }
  // Every earlier slice whose changes' heads reach the first change has
  // stored. Each earlier slice is scanned (it was handed out first) and
  // comes here: its wait ends by the same argument, down to the first slice.
  bool EarlierStored(std::size_t slice, const Reach& reach);
  void Settle(std::size_t slice);
  template <class Ready>
  void WaitUntil(std::unique_lock<Mutex>& hold, Ready ready) {
    if (ready()) return;
    ++Waiters;
    Changed.wait(hold, ready);
    --Waiters;
  }

  Mutex Lock;
  ConditionVariable Changed;  // a slice told its reach or settled, a slice left, or the file closed
  bool OpenTried = false;
  bool Writable = false;
  bool ClosedAll = false;
  std::size_t ClosedAfter = std::numeric_limits<std::size_t>::max();
  std::size_t UnderWay = 0;
  std::size_t Waiters = 0;
  std::uint64_t Stored = 0;
  bool AnyStoring = false;
  std::size_t LastStoring = 0;  // with AnyStoring: the last slice in the file that stored
  // The slices from Unsettled on; every one before it has settled.
  std::size_t Unsettled = 0;
  std::deque<SliceState> Slices;
};

}  // namespace glyphwright::cli
