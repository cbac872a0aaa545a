// The one store of charset bytes, under the window and the companion alike:
// a byte is stored only while the whole record head (the byte and the
// signature after it) still stands there, judged right before the store,
// and never at or past the file's end, so that a file shortened under us
// never grows back.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>  // for LeftList alone

#include "byte_file.h"
#include "charset_table.h"
#include "font_record.h"

namespace glyphwright {

// The charset byte and the signature after it.
inline constexpr std::size_t kRecordHeadSize = kSignatureFromCharset + kSignatureSize;

inline bool SignatureAfter(const std::uint8_t* head) {
  return std::equal(FontRecordSignature.begin(), FontRecordSignature.end(), head + kSignatureFromCharset);
}

struct ByteChange {
  std::uint64_t Offset = 0;
  std::uint8_t Expected = 0;  // the byte that must still be there
  std::uint8_t Value = 0;
};

enum class StoreStop {
  Done,    // every change dealt with
  Failed,  // Error says why; the changes from Consumed on were not looked at
};

// Why a change was not stored.
enum class LeftReason : std::uint8_t {
  AlreadyHeld,  // the record stands and already holds Value (or, for the window, is not chosen)
  NoRecord,     // the byte is not Expected, or no signature follows it
  PastEnd,      // the file now ends at or before the change
};

struct LeftChange {
  std::size_t Index = 0;  // in the batch
  LeftReason Reason = LeftReason::NoRecord;
  std::uint8_t Found = 0;  // the byte that stands there (not for PastEnd)
};

struct StoreResult {
  StoreStop Stop = StoreStop::Done;
  SystemError Error = 0;
  bool ReadFailed = false;      // with Failed: a read, not a write
  std::size_t Stored = 0;       // changes written (or, checking only, that would be)
  std::size_t AlreadyHeld = 0;  // left: Value was there already
  std::size_t NoRecord = 0;     // left: no record stands there now
  std::size_t PastEnd = 0;      // left: past the file's end now
  std::size_t Consumed = 0;     // changes dealt with before a stop
};

enum class Verdict : std::uint8_t { Store, AlreadyHeld, NoRecord };

// What to do with one change, given the record head that stands there now.
inline Verdict Judge(const ByteChange& change, const std::uint8_t* head) {
  if (!SignatureAfter(head)) return Verdict::NoRecord;
  if (head[0] == change.Expected) return Verdict::Store;
  return head[0] == change.Value ? Verdict::AlreadyHeld : Verdict::NoRecord;
}

// Told of each change left, in batch order. (No container here: the window,
// which links the engine, carries none of the standard library's.)
class LeftChanges {
 public:
  virtual void Left(const LeftChange& change) = 0;

 protected:
  ~LeftChanges() = default;
};

// The changes left, in a list.
class LeftList final : public LeftChanges {
 public:
  explicit LeftList(std::vector<LeftChange>& list, std::size_t indexFrom = 0) : List(list), From(indexFrom) {}
  void Left(const LeftChange& change) override {
    List.push_back(change);
    List.back().Index += From;
  }

 private:
  std::vector<LeftChange>& List;
  const std::size_t From;
};

struct StoreOptions {
  bool CheckOnly = false;  // every test made, nothing written
};

// What became of one change.
struct ChangeOutcome {
  enum Kind : std::uint8_t { Stored, AlreadyHeld, NoRecord, PastEnd, ReadFailed, WriteFailed };
  Kind What = Stored;
  std::uint8_t Found = 0;  // the byte that stood there (not for PastEnd or a failure)
  SystemError Error = 0;   // with a failure
};

// One change, its head read right before its store and judged (Judge). A
// head that reads short is past the file's end now: nothing is written there.
ChangeOutcome StoreChange(ByteFile& file, const ByteChange& change, const StoreOptions& options);

// The same by the window's rule: a record still standing is rewritten to
// choice.To when the choice selects the byte it holds now, and left as it is
// (AlreadyHeld) when it does not.
ChangeOutcome StoreChosen(ByteFile& file, std::uint64_t offset, const CharsetChoice& choice);

// Stores the changes through the file's positioned reads and writes, each
// head read again right before its store, since others may write the file
// meanwhile; and tells which were left and why, in batch order. Flushing is
// the caller's, once it is done.
StoreResult StoreChanges(ByteFile& file, std::span<const ByteChange> changes, const StoreOptions& options,
                         LeftChanges* left = nullptr);

// The same for a file nobody else writes while it is open (Windows' read
// sharing): the heads are read back in blocks around the changes, so that a
// block read before the stores is what stands at each. Changes in ascending
// or descending offset take the fewest reads.
StoreResult StoreChangesInBlocks(ByteFile& file, std::span<const ByteChange> changes,
                                 const StoreOptions& options, LeftChanges* left = nullptr);

}  // namespace glyphwright
