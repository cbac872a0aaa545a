// Stores single bytes into an open file, each only while the whole record head
// (the byte and the signature after it) still stands there, checked through
// the same mapping or handle right before the store; never at or past the
// file's current end, so that a file shortened under us never grows back.
// Fast enough for millions of bytes (through a small mapped window of the
// pages that hold changes, slid along as it goes, on POSIX).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "byte_file.h"
#include "font_record.h"

namespace glyphwright::cli {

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
  AlreadyHeld,  // the record stands and already holds Value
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
  std::size_t Stored = 0;       // changes written (or, checking only, that would be)
  std::size_t AlreadyHeld = 0;  // left: Value was there already
  std::size_t NoRecord = 0;     // left: no record stands there now
  std::size_t PastEnd = 0;      // left: past the file's end now
  std::size_t Consumed = 0;     // changes dealt with before a stop
};

enum class WriterMode {
  Store,
  CheckOnly,  // every test made, nothing written: the file may be open read-only
};

// The windows of one file that writers on several threads store through at
// once (POSIX; on Windows, where writes go through the handle, nothing): the
// window of a block is mapped once for all the writers in it, so that its
// pages are made writable, and later unmapped, once rather than by each;
// when the last leaves, it is unmapped and its write-back begins.
class SharedWindows {
 public:
  // file is open for reading and writing and outlives the windows.
  explicit SharedWindows(PlatformFile& file);
  ~SharedWindows();
  SharedWindows(const SharedWindows&) = delete;
  SharedWindows& operator=(const SharedWindows&) = delete;

 private:
  friend class ChangeWriter;
  struct State;  // the platform's
  std::unique_ptr<State> Impl;
};

class ChangeWriter {
 public:
  // file is open for reading (and writing, to store) and outlives the writer;
  // so do shared windows, when given, of the same file.
  explicit ChangeWriter(PlatformFile& file, WriterMode mode = WriterMode::Store,
                        SharedWindows* shared = nullptr);
  ~ChangeWriter();
  ChangeWriter(const ChangeWriter&) = delete;
  ChangeWriter& operator=(const ChangeWriter&) = delete;

  // Changes in ascending or in descending offset (equal offsets in turn), from
  // one thread at a time per writer.
  StoreResult Store(std::span<const ByteChange> changes) { return Store(changes, nullptr); }
  // As Store, and tells which changes were left and why, in batch order.
  StoreResult Store(std::span<const ByteChange> changes, std::vector<LeftChange>& left) {
    return Store(changes, &left);
  }
  // Unmaps, and makes what was stored durable (fsync) if anything was.
  SystemError Finish();

 private:
  StoreResult Store(std::span<const ByteChange> changes, std::vector<LeftChange>* left);

  struct State;  // the platform's: a mapped window, or a block read back
  std::unique_ptr<State> Impl;
};

enum class Verdict : std::uint8_t { Store, AlreadyHeld, NoRecord };

// What to do with one change, given the record head that stands there now.
inline Verdict Judge(const ByteChange& change, const std::uint8_t* head) {
  if (!SignatureAfter(head)) return Verdict::NoRecord;
  if (head[0] == change.Expected) return Verdict::Store;
  return head[0] == change.Value ? Verdict::AlreadyHeld : Verdict::NoRecord;
}

// Counts change `index`, left for the verdict, and lists it if a list is kept.
inline void CountLeft(StoreResult& result, std::vector<LeftChange>* left, std::size_t index, Verdict verdict,
                      std::uint8_t found) {
  const bool held = verdict == Verdict::AlreadyHeld;
  ++(held ? result.AlreadyHeld : result.NoRecord);
  if (left != nullptr) left->push_back({index, held ? LeftReason::AlreadyHeld : LeftReason::NoRecord, found});
}

}  // namespace glyphwright::cli
