#include "scheduler_parts.h"

namespace glyphwright::cli::scheduling {
namespace {

// The rows storage a spare unit keeps: a dense slice's rows (of the widest,
// a mapped one), so that the next slice does not grow its buffer again and
// touch fresh pages, which costs more than the scan; more is freed once
// printed. The spares together keep as much as the units of a full window
// of a dense file's JSON rows (a MiB of storage each, and one per worker
// beyond the window for the head): a unit freed and made again leaves the
// pages of its rows behind in the allocator (with 8 MiB here a JSON dry run
// of the dense benchmark file peaked at 35 MiB, now 21), and a window never
// holds more, so the spares keep no more than a run has held at once.
constexpr std::size_t kKeptRowBytes = std::size_t{4} << 20;
constexpr std::size_t kMostSpareRowBytes = std::size_t{32} << 20;
constexpr std::size_t kMostSpareUnits = 1024;

// What a unit's output holds: its rows, and what the command keeps beside them.
std::size_t BytesHeld(const SliceOutput& out) {
  return out.Rows.Size() + (out.Payload != nullptr ? out.Payload->BytesHeld() : 0);
}

}  // namespace

void UnitQueue::push_back(std::unique_ptr<Unit> unit) {
  if (empty()) {
    Slots.clear();
    Begin = 0;
    InPlace = std::move(unit);
    InPlaceFront = true;
    return;
  }
  // The slots before Begin are empty: dropped once they are half, so that each moves once.
  if (Begin != 0 && Begin >= Slots.size() / 2) {
    Slots.erase(Slots.begin(), Slots.begin() + static_cast<std::ptrdiff_t>(Begin));
    Begin = 0;
  }
  Slots.push_back(std::move(unit));
}

void UnitQueue::pop_front() {
  if (InPlaceFront) {
    InPlace.reset();
    InPlaceFront = false;
  } else {
    Slots[Begin++].reset();
  }
}

void WindowBudget::Count(Unit& unit) {
  const std::size_t now = BytesHeld(unit.Out);
  Bytes = Bytes - unit.CountedBytes + now;
  unit.CountedBytes = now;
}

void WindowBudget::Drop(Unit& unit) {
  --Units;
  Bytes -= unit.CountedBytes;
  unit.CountedBytes = 0;
}

std::unique_ptr<Unit> UnitPool::Take() {
  if (Spares.empty()) return std::make_unique<Unit>();
  std::unique_ptr<Unit> unit = std::move(Spares.back());
  Spares.pop_back();
  SpareRowBytes -= unit->Out.Rows.Storage();
  return unit;
}

void UnitPool::Empty(Unit& unit) {
  unit.Out.Reset();
  unit.Out.Rows.ClearKeeping(kKeptRowBytes);
  unit.Scanned = unit.Committed = false;
  unit.CountedBytes = 0;
}

void UnitPool::Keep(std::vector<std::unique_ptr<Unit>>& units) {
  std::size_t left = 0;
  for (std::unique_ptr<Unit>& unit : units) {
    const std::size_t storage = unit->Out.Rows.Storage();
    if (Spares.size() == kMostSpareUnits || SpareRowBytes + storage > kMostSpareRowBytes) {
      units[left++] = std::move(unit);
      continue;
    }
    SpareRowBytes += storage;
    Spares.push_back(std::move(unit));
  }
  units.resize(left);
}

void SightQueue::Opened(Job& job, const std::deque<JobPointer>& window, std::uint64_t head) {
  const auto at = [&](std::uint64_t sequence) -> const JobPointer& {
    return window[static_cast<std::size_t>(sequence - head)];
  };
  const std::uint64_t listedEnd = head + window.size();
  job.Opened = true;
  if (job.Opening.HasIdentity) InsertInOrder(AwaitingEarlierOpens, at(job.Sequence));
  while (OpenedThrough < listedEnd && at(OpenedThrough)->Opened) ++OpenedThrough;
  std::size_t matched = 0;
  for (const JobPointer& waiting : AwaitingEarlierOpens) {
    if (waiting->Sequence >= OpenedThrough) break;
    ++matched;
    auto [place, first] = LatestSight.try_emplace(waiting->Opening.Identity, waiting);
    if (first) {
      InsertInOrder(Ready, waiting);
    } else {
      place->second->NextSight = waiting;
      waiting->WaitsForSight = true;
      place->second = waiting;
    }
  }
  AwaitingEarlierOpens.erase(AwaitingEarlierOpens.begin(),
                             AwaitingEarlierOpens.begin() + static_cast<std::ptrdiff_t>(matched));
}

void SightQueue::Ended(Job& job) {
  if (job.NextSight != nullptr) {
    job.NextSight->WaitsForSight = false;
    InsertInOrder(Ready, std::move(job.NextSight));
  } else if (job.Opening.HasIdentity) {
    const auto latest = LatestSight.find(job.Opening.Identity);
    if (latest != LatestSight.end() && latest->second.get() == &job) LatestSight.erase(latest);
  }
}

}  // namespace glyphwright::cli::scheduling
