// Stores single bytes into an open file by the engine's rule (record_store.h):
// each only while the whole record head still stands there, checked through
// the same mapping or handle right before the store, never at or past the
// file's current end. Fast enough for millions of bytes: on POSIX through a
// small mapped window of the pages that hold changes, slid along as it goes,
// with a compare-and-swap for each store; a batch of a few changes by a read
// and a write each.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "byte_file.h"
#include "record_store.h"

namespace glyphwright::cli {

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

// The fewest changes a batch stores through a mapped window (POSIX) while
// none is mapped: to map a window, make its pages writable and unmap it costs
// as much as some fifty reads and writes, and each unmap in a process of many
// threads interrupts every processor they run on.
inline constexpr std::size_t kFewestChangesMapped = 64;

class ChangeWriter {
 public:
  // file is open for reading (and writing, to store) and outlives the writer;
  // so do shared windows, when given, of the same file. fewestMapped: as
  // kFewestChangesMapped (0: every batch mapped).
  explicit ChangeWriter(PlatformFile& file, WriterMode mode = WriterMode::Store,
                        SharedWindows* shared = nullptr, std::size_t fewestMapped = kFewestChangesMapped);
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

}  // namespace glyphwright::cli
