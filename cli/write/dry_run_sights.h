// What a dry run would have changed in each file so far, so that a later
// sight of the same file in the run is shown as the rewrite would show it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

#include "change_writer.h"
#include "platform.h"
#include "threads.h"

namespace glyphwright::cli {

// Ascending offsets as runs of equal steps between them, each run's step and
// length in 7-bit groups: a dense file's evenly spaced records take a few
// bytes in all, uneven ones a byte or two each.
class ChangedOffsets {
  struct Run {
    std::uint64_t Step = 0;
    std::uint64_t Length = 0;  // offsets in it, each Step past the one before
  };

 public:
  // The offsets in order from one on.
  class Cursor {
   public:
    bool Next(std::uint64_t& offset);

   private:
    friend class ChangedOffsets;
    const ChangedOffsets* Of = nullptr;
    std::size_t At = 0;  // in Of->Steps, past the run being read
    std::uint64_t Before = 0;
    Run Left;             // of the run being read
    bool InOpen = false;  // that run is Of->Open, the last
  };

  // After those appended before.
  void Append(std::uint64_t offset);
  // Empties it, keeping its storage.
  void Clear();
  // The offsets of both, in order.
  static ChangedOffsets Merged(const ChangedOffsets& a, const ChangedOffsets& b);

  bool Empty() const { return Count == 0; }
  std::uint64_t Size() const { return Count; }
  std::uint64_t First() const;
  std::uint64_t Last() const { return LastOffset; }
  std::size_t BytesHeld() const { return Steps.size() + Marks.size() * sizeof(Mark); }
  // At the first offset at or past from, found without reading the runs long before it.
  Cursor From(std::uint64_t from) const;

 private:
  // Where a run begins in Steps and the offset before its first, one past
  // each kBytesPerMark bytes of runs (a few hundred runs).
  struct Mark {
    std::size_t At = 0;
    std::uint64_t Before = 0;
  };
  static constexpr std::size_t kBytesPerMark = 512;

  void WriteOpen();
  Run ReadRun(std::size_t& at) const;

  std::vector<std::uint8_t> Steps;  // every run but the last
  std::vector<Mark> Marks;
  Run Open;                      // the last run, written once another begins
  std::uint64_t OpenBefore = 0;  // the offset before its first
  std::uint64_t LastOffset = 0;
  std::uint64_t Count = 0;
};

class DryRunSights {
 public:
  // The offsets changed by earlier sights; false when they were too many to keep.
  bool Earlier(const FileIdentity& identity, ChangedOffsets& offsets);
  // A sight's changes, as it commits them.
  void Keep(const FileIdentity& identity, const ChangedOffsets& changes);

 private:
  struct Kept {
    ChangedOffsets Offsets;
    bool TooMany = false;
  };
  // Offsets of all files together: a dry run of a huge file keeps no more.
  static constexpr std::size_t kMostOffsets = std::size_t{1} << 20;

  Mutex Lock;
  std::unordered_map<FileIdentity, Kept, FileIdentityHash> Files;
  std::uint64_t Total = 0;
};

// Sets the byte to to at each offset inside [start, start + bytes.size()).
void OverlayChanges(const ChangedOffsets& offsets, std::uint8_t to, std::uint64_t start,
                    std::span<std::uint8_t> bytes);

}  // namespace glyphwright::cli
