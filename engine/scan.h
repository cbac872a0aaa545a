// Finds every font record in a file, one row each, in ascending offset.
#pragma once

#include <cstddef>

#include "byte_file.h"
#include "progress.h"
#include "rows.h"
#include "status.h"

namespace glyphwright {

// Size of one read; a record split between two blocks is still found.
inline constexpr std::size_t kScanBlockSize = 65536;

// Appends one row per record (offset, face name, charset name). On a failure
// the rows found so far stay and the result says what failed and why.
ScanResult ScanFile(const PathChar* path, Rows& rows, ProgressSink* progress = nullptr);

// The same over a file already open for reading, from its start. Progress,
// if asked for, is told the bytes scanned after each block.
ScanResult ScanByteFile(ByteFile& file, Rows& rows, ProgressSink* progress = nullptr);

}  // namespace glyphwright
