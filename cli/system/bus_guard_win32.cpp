// On Windows a mapped file cannot be cut short, so no access faults: the
// call runs as it is.
#include "bus_guard.h"

namespace glyphwright::cli {

bool RunWithBusGuard(const void*, std::size_t, void (*call)(void* context), void* context) {
  call(context);
  return true;
}

void MoveBusGuard(const void*, std::size_t) {}

}  // namespace glyphwright::cli
