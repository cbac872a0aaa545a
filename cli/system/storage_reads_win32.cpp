#include "storage_reads.h"

namespace glyphwright::cli {

// Nothing here asks: Windows reads every file by calls.
std::uint64_t StorageReadsOfThisThread() {
  return 0;
}

}  // namespace glyphwright::cli
