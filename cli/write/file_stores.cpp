#include "file_stores.h"

#include <algorithm>

namespace glyphwright::cli {

void FileStores::Leave(std::size_t slice, std::uint64_t stored, bool ends) {
  const std::lock_guard<Mutex> hold(Lock);
  Stored += stored;
  if (stored != 0) {
    LastStoring = AnyStoring ? std::max(LastStoring, slice) : slice;
    AnyStoring = true;
  }
  if (ends) ClosedAfter = std::min(ClosedAfter, slice);
  --UnderWay;
  Settle(slice);
}

void FileStores::Pass(std::size_t slice, bool ends) {
  const std::lock_guard<Mutex> hold(Lock);
  if (ends) ClosedAfter = std::min(ClosedAfter, slice);
  At(slice).Known = true;
  Settle(slice);
}

FileStores::Told FileStores::CloseAfter(std::size_t slice) {
  std::unique_lock<Mutex> hold(Lock);
  ClosedAfter = std::min(ClosedAfter, slice);
  Changed.notify_all();
  WaitUntil(hold, [this] { return UnderWay == 0; });
  return {Stored, AnyStoring && LastStoring > slice, LastStoring};
}

void FileStores::CloseAll() {
  std::unique_lock<Mutex> hold(Lock);
  ClosedAll = true;
  Changed.notify_all();
  WaitUntil(hold, [this] { return UnderWay == 0; });
}

bool FileStores::AnyStored() {
  const std::lock_guard<Mutex> hold(Lock);
  return AnyStoring;
}

std::size_t FileStores::Waiting() {
  const std::lock_guard<Mutex> hold(Lock);
  return Waiters;
}

bool FileStores::EarlierStored(std::size_t slice, const Reach& reach) {
  for (std::size_t earlier = std::max(reach.Earliest, Unsettled); earlier < slice; ++earlier) {
    const SliceState& state = At(earlier);
    if (state.Settled) continue;
    if (!state.Known || state.Reaches > reach.First) return false;
  }
  return true;
}

void FileStores::Settle(std::size_t slice) {
  At(slice).Settled = true;
  while (!Slices.empty() && Slices.front().Settled) {
    Slices.pop_front();
    ++Unsettled;
  }
  Changed.notify_all();
}

}  // namespace glyphwright::cli
