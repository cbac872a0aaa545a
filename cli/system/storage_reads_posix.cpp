#include <sys/resource.h>

#include "storage_reads.h"

namespace glyphwright::cli {

std::uint64_t StorageReadsOfThisThread() {
#ifdef RUSAGE_THREAD
  constexpr int kWho = RUSAGE_THREAD;
#else
  constexpr int kWho = RUSAGE_SELF;  // the process: other threads' reads count too, which only errs one way
#endif
  struct rusage usage {};
  if (::getrusage(kWho, &usage) != 0) return 0;
  return static_cast<std::uint64_t>(usage.ru_majflt) + static_cast<std::uint64_t>(usage.ru_inblock);
}

}  // namespace glyphwright::cli
