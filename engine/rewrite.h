// Rewrites the charset byte of the listed records in place: one byte per record.
#pragma once

#include "byte_file.h"
#include "charset_table.h"
#include "rewrite_rows.h"
#include "status.h"

namespace glyphwright {

// Every row whose record's byte the choice selects gets the new byte, and its
// row the new name. A row whose offset is past the end or whose signature is
// no longer there is skipped, as the file changed since the scan. The file's
// length never changes.
RewriteResult RewriteCharsets(const PathChar* path, RewriteRows& rows, const CharsetChoice& choice);

// The boxes' form: fromIndex 0 ("ALL") to 19, toIndex 0 to 18, resolved once.
RewriteResult RewriteCharsets(const PathChar* path, RewriteRows& rows, int fromIndex, int toIndex);

// The same over a file already open for reading and writing.
RewriteResult RewriteByteFile(ByteFile& file, RewriteRows& rows, const CharsetChoice& choice);

}  // namespace glyphwright
