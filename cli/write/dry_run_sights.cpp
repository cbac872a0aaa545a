#include "dry_run_sights.h"

#include <algorithm>
#include <mutex>

namespace glyphwright::cli {

namespace {

// A run's first byte: the low bits of its step, whether a length follows the
// step (a run of one has none), whether more of the step follows.
constexpr unsigned kFirstStepBits = 6;
constexpr std::uint8_t kFirstStepMask = 0x3F;
constexpr std::uint8_t kHasLength = 0x40;
// Every further byte: 7 bits, and whether more follow.
constexpr unsigned kGroupBits = 7;
constexpr std::uint8_t kGroupMask = 0x7F;
constexpr std::uint8_t kMoreGroups = 0x80;
// A length that is written is two or more.
constexpr std::uint64_t kShortestWrittenLength = 2;

void AppendGroups(std::vector<std::uint8_t>& bytes, std::uint64_t value) {
  while (value > kGroupMask) {
    bytes.push_back(static_cast<std::uint8_t>((value & kGroupMask) | kMoreGroups));
    value >>= kGroupBits;
  }
  bytes.push_back(static_cast<std::uint8_t>(value));
}

// The groups from at on, into value from bit shift up.
std::uint64_t ReadGroups(const std::vector<std::uint8_t>& bytes, std::size_t& at, std::uint64_t value,
                         unsigned shift) {
  for (;;) {
    const std::uint8_t byte = bytes[at++];
    value |= static_cast<std::uint64_t>(byte & kGroupMask) << shift;
    if ((byte & kMoreGroups) == 0) return value;
    shift += kGroupBits;
  }
}

}  // namespace

void ChangedOffsets::Append(std::uint64_t offset) {
  const std::uint64_t step = offset - LastOffset;
  if (Count != 0 && step == Open.Step) {
    ++Open.Length;
  } else {
    if (Count != 0) WriteOpen();
    Open = {step, 1};
    OpenBefore = LastOffset;
  }
  LastOffset = offset;
  ++Count;
}

void ChangedOffsets::Clear() {
  Steps.clear();
  Marks.clear();
  Open = {};
  OpenBefore = LastOffset = Count = 0;
}

std::uint64_t ChangedOffsets::First() const {
  // The first run's first offset is its step.
  std::size_t at = 0;
  return Steps.empty() ? Open.Step : ReadRun(at).Step;
}

void ChangedOffsets::WriteOpen() {
  if (Steps.size() >= (Marks.size() + 1) * kBytesPerMark) Marks.push_back({Steps.size(), OpenBefore});
  const std::uint64_t rest = Open.Step >> kFirstStepBits;
  auto first = static_cast<std::uint8_t>(Open.Step & kFirstStepMask);
  if (Open.Length > 1) first |= kHasLength;
  if (rest != 0) first |= kMoreGroups;
  Steps.push_back(first);
  if (rest != 0) AppendGroups(Steps, rest);
  if (Open.Length > 1) AppendGroups(Steps, Open.Length - kShortestWrittenLength);
}

ChangedOffsets::Run ChangedOffsets::ReadRun(std::size_t& at) const {
  const std::uint8_t first = Steps[at++];
  Run run;
  run.Step = first & kFirstStepMask;
  if ((first & kMoreGroups) != 0) run.Step = ReadGroups(Steps, at, run.Step, kFirstStepBits);
  run.Length = (first & kHasLength) != 0 ? ReadGroups(Steps, at, 0, 0) + kShortestWrittenLength : 1;
  return run;
}

ChangedOffsets::Cursor ChangedOffsets::From(std::uint64_t from) const {
  Cursor cursor;
  cursor.Of = this;
  // The runs before the last mark below from hold no offset at or past it.
  const auto mark =
      std::partition_point(Marks.begin(), Marks.end(), [from](const Mark& m) { return m.Before < from; });
  if (mark != Marks.begin()) {
    cursor.At = std::prev(mark)->At;
    cursor.Before = std::prev(mark)->Before;
  }
  for (;;) {
    cursor.InOpen = cursor.At == Steps.size();
    std::size_t next = cursor.At;
    const Run run = cursor.InOpen ? Open : ReadRun(next);
    const std::uint64_t last = cursor.Before + run.Step * run.Length;
    if (last < from && !cursor.InOpen) {
      cursor.Before = last;
      cursor.At = next;
      continue;
    }
    cursor.At = next;
    cursor.Left = run;
    if (last < from) {
      cursor.Left.Length = 0;
    } else if (cursor.Before < from && run.Step != 0) {
      // Whole steps up to the last offset below from.
      const std::uint64_t skipped = (from - cursor.Before - 1) / run.Step;
      cursor.Before += skipped * run.Step;
      cursor.Left.Length -= skipped;
    }
    return cursor;
  }
}

bool ChangedOffsets::Cursor::Next(std::uint64_t& offset) {
  while (Left.Length == 0) {
    if (InOpen) return false;
    InOpen = At == Of->Steps.size();
    Left = InOpen ? Of->Open : Of->ReadRun(At);
  }
  Before += Left.Step;
  --Left.Length;
  offset = Before;
  return true;
}

ChangedOffsets ChangedOffsets::Merged(const ChangedOffsets& a, const ChangedOffsets& b) {
  ChangedOffsets merged;
  Cursor fromA = a.From(0);
  Cursor fromB = b.From(0);
  std::uint64_t nextA = 0;
  std::uint64_t nextB = 0;
  bool hasA = fromA.Next(nextA);
  bool hasB = fromB.Next(nextB);
  while (hasA || hasB) {
    const bool takeA = hasA && (!hasB || nextA <= nextB);
    const std::uint64_t offset = takeA ? nextA : nextB;
    // An offset in both is one byte: kept once.
    if (merged.Empty() || offset != merged.Last()) merged.Append(offset);
    if (takeA) {
      hasA = fromA.Next(nextA);
    } else {
      hasB = fromB.Next(nextB);
    }
  }
  return merged;
}

bool DryRunSights::Earlier(const FileIdentity& identity, ChangedOffsets& offsets) {
  std::lock_guard lock(Lock);
  const auto kept = Files.find(identity);
  if (kept == Files.end()) return true;
  offsets = kept->second.Offsets;
  return !kept->second.TooMany;
}

void DryRunSights::Keep(const FileIdentity& identity, const ChangedOffsets& changes) {
  if (changes.Empty()) return;
  std::lock_guard lock(Lock);
  Kept& kept = Files[identity];
  if (kept.TooMany) return;
  if (Total + changes.Size() > kMostOffsets) {
    kept.TooMany = true;
    return;
  }
  Total += changes.Size();
  // A sight's own changes come in order, after those it made before.
  if (kept.Offsets.Empty() || kept.Offsets.Last() < changes.First()) {
    ChangedOffsets::Cursor cursor = changes.From(0);
    for (std::uint64_t offset = 0; cursor.Next(offset);) kept.Offsets.Append(offset);
    return;
  }
  // A later sight's fall among the earlier ones'.
  kept.Offsets = ChangedOffsets::Merged(kept.Offsets, changes);
}

void OverlayChanges(const ChangedOffsets& offsets, std::uint8_t to, std::uint64_t start,
                    std::span<std::uint8_t> bytes) {
  ChangedOffsets::Cursor at = offsets.From(start);
  std::uint64_t offset = 0;
  while (at.Next(offset) && offset - start < bytes.size())
    bytes[static_cast<std::size_t>(offset - start)] = to;
}

}  // namespace glyphwright::cli
