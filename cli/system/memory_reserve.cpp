#include "memory_reserve.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace glyphwright::cli {
namespace {

// Taken by the one handler call that frees it; any thread may be that one.
std::atomic<void*> Reserve{nullptr};
// Set once the reserve is freed (release, paired with the handler's acquire
// in another thread that found it taken); the printer reads it to stop
// beginning files, under no order.
std::atomic<bool> RanOut{false};

// Called by operator new, which tries again when it returns.
void OnRefusedAllocation() {
  void* reserve = Reserve.exchange(nullptr);
  if (reserve != nullptr) {
    std::free(reserve);
    RanOut.store(true, std::memory_order_release);
    return;
  }
  // Another thread took it and is freeing it: try again once that is done.
  if (!RanOut.load(std::memory_order_acquire)) return;
  // Nothing left to give: the allocation fails for good, and ends the program.
  std::set_new_handler(nullptr);
}

}  // namespace

void HoldMemoryReserve() {
  // Never touched, so it takes address space and no memory.
  Reserve.store(std::malloc(kMemoryReserveBytes));
  std::set_new_handler(OnRefusedAllocation);
}

bool MemoryRanOut() {
  return RanOut.load(std::memory_order_relaxed);
}

}  // namespace glyphwright::cli
