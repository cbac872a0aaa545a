// Rewrites the charset byte of the listed records in place: one byte per record.
#pragma once

#include "byte_file.h"
#include "progress.h"
#include "rows.h"
#include "status.h"

namespace glyphwright {

enum class RewriteMode {
  Write,
  DryRun,  // opens read-only, sets the rows as they would stand, writes nothing
};

// fromIndex: 0 ("ALL") to 19; toIndex: 0 to 18. A row whose offset is past the
// end or whose signature is no longer there is skipped, as the file changed
// since the scan. The file's length never changes.
RewriteResult RewriteCharsets(const PathChar* path, Rows& rows, int fromIndex, int toIndex,
                              RewriteMode mode = RewriteMode::Write, ProgressSink* progress = nullptr);

// The same over a file already open (for writing unless mode is DryRun).
// Progress, if asked for, is told the rows done now and then.
RewriteResult RewriteByteFile(ByteFile& file, Rows& rows, int fromIndex, int toIndex,
                              RewriteMode mode = RewriteMode::Write, ProgressSink* progress = nullptr);

}  // namespace glyphwright
