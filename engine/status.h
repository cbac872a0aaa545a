// What an engine operation reports: what failed, the system's reason, and how far it got.
#pragma once

#include <cstdint>

#include "byte_file.h"

namespace glyphwright {

enum class EngineStatus {
  Ok,
  PathEmpty,        // no file chosen: nothing to do
  PathIsDirectory,  // not a file: nothing to do
  FileMissing,      // the file is gone (Error says why)
  OpenFailed,
  ReadFailed,
  WriteFailed,
  FlushFailed,
  NoSelection,  // a charset index outside the table: nothing opened
};

struct ScanResult {
  EngineStatus Status = EngineStatus::Ok;
  SystemError Error = 0;
  std::uint64_t RowsFound = 0;
  std::uint64_t BytesRead = 0;  // before the end, the stop or the failing read
};

struct RewriteResult {
  EngineStatus Status = EngineStatus::Ok;
  SystemError Error = 0;
  std::uint64_t Rewritten = 0;  // rows whose byte was written
  std::uint64_t Skipped = 0;    // stale rows: past the end, or the signature is gone
  std::uint64_t RowsDone = 0;   // rows dealt with before a failure stopped the run
};

// What a probed path means for an operation: Ok for a file, else why there is nothing to do.
inline EngineStatus PathStatus(const PathProbe& probe) {
  switch (probe.Kind) {
    case PathKind::Empty:
      return EngineStatus::PathEmpty;
    case PathKind::Directory:
      return EngineStatus::PathIsDirectory;
    case PathKind::Missing:
      return EngineStatus::FileMissing;
    case PathKind::File:
      break;
  }
  return EngineStatus::Ok;
}

}  // namespace glyphwright
