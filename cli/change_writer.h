// Stores single bytes into an open file, never at or past its current end, so
// that a file shortened under us is reported and never grows back; fast enough
// for millions of bytes (through a small mapped window of the pages that hold
// changes, slid forward and unmapped as it goes, on POSIX).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "byte_file.h"

namespace glyphwright::cli {

struct ByteChange {
  std::uint64_t Offset = 0;
  std::uint8_t Expected = 0;  // the byte that must still be there
  std::uint8_t Value = 0;
};

enum class StoreStop {
  Done,        // every change stored (or found changed and left)
  FileShrank,  // the file now ends before a change: nothing stored at or past its end
  Failed,      // Error says why
};

struct StoreResult {
  StoreStop Stop = StoreStop::Done;
  SystemError Error = 0;
  std::size_t Stored = 0;    // changes written
  std::size_t Changed = 0;   // left alone: the byte there was no longer Expected
  std::size_t Consumed = 0;  // changes dealt with before the stop
};

class ChangeWriter {
 public:
  // file is open for reading and writing and outlives the writer.
  explicit ChangeWriter(PlatformFile& file);
  ~ChangeWriter();
  ChangeWriter(const ChangeWriter&) = delete;
  ChangeWriter& operator=(const ChangeWriter&) = delete;

  // Changes in ascending offset (equal offsets are applied in turn), from one
  // thread at a time per writer. A change whose byte is no longer Expected is
  // left and counted in Changed.
  StoreResult Store(std::span<const ByteChange> changes) { return Store(changes, nullptr); }
  // As Store, and tells which changes were left (their indices, ascending).
  StoreResult Store(std::span<const ByteChange> changes, std::vector<std::size_t>& leftAlone) {
    return Store(changes, &leftAlone);
  }
  // Unmaps, and makes what was stored durable (fsync) if anything was.
  SystemError Finish();

 private:
  StoreResult Store(std::span<const ByteChange> changes, std::vector<std::size_t>* leftAlone);

  struct State;  // the platform's: a mapped window, or a block read back
  std::unique_ptr<State> Impl;
};

}  // namespace glyphwright::cli
