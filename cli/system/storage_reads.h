// How much the calling thread has waited on storage, to tell a scan of bytes
// in the cache from one that read them from the disk.
#pragma once

#include <cstdint>

namespace glyphwright::cli {

// A count that grows each time this thread brings file data in from storage
// (faults that read and blocks read); it only means anything compared with
// itself. 0 always where the system keeps no such count.
std::uint64_t StorageReadsOfThisThread();

}  // namespace glyphwright::cli
