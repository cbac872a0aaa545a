// A mapping of a file that another process may shorten at any time: a load or
// a store in a page past the new end raises SIGBUS. A guard catches it for one
// region on one thread and turns it into a result. On Windows a mapped file
// cannot be cut short: there the call just runs.
#pragma once

#include <cstddef>

namespace glyphwright::cli {

// Runs call(context) with SIGBUS caught for accesses to [begin, begin + length)
// on this thread; false when one came, and call was left at that access. Its
// frames are then gone without their destructors, so call must hold nothing
// that needs one and must not touch the region while it allocates or locks.
// Any other SIGBUS goes to the handler there was before ours (by default the
// process ends). Guards do not nest.
bool RunWithBusGuard(const void* begin, std::size_t length, void (*call)(void* context), void* context);

template <class Call>
bool RunWithBusGuard(const void* begin, std::size_t length, Call& call) {
  return RunWithBusGuard(
      begin, length, [](void* context) { (*static_cast<Call*>(context))(); }, &call);
}

// From inside a guarded call: the region is now this one (nothing while a new
// mapping is made, then the new window).
void MoveBusGuard(const void* begin, std::size_t length);

}  // namespace glyphwright::cli
