#include "dry_run_sights.h"

#include <algorithm>
#include <mutex>

namespace glyphwright::cli {

namespace {

constexpr unsigned kStepBits = 7;
constexpr std::uint8_t kStepMask = 0x7F;
constexpr std::uint8_t kMoreSteps = 0x80;

}  // namespace

void DryRunSights::Kept::Append(std::uint64_t offset) {
  std::uint64_t step = offset - Last;
  Last = offset;
  while (step > kStepMask) {
    Steps.push_back(static_cast<std::uint8_t>((step & kStepMask) | kMoreSteps));
    step >>= kStepBits;
  }
  Steps.push_back(static_cast<std::uint8_t>(step));
}

void DryRunSights::Kept::AppendAll(std::span<const std::uint64_t> offsets) {
  for (const std::uint64_t offset : offsets) Append(offset);
}

std::vector<std::uint64_t> DryRunSights::Kept::Offsets() const {
  std::vector<std::uint64_t> offsets;
  std::uint64_t at = 0;
  std::uint64_t step = 0;
  unsigned shift = 0;
  for (const std::uint8_t byte : Steps) {
    step |= static_cast<std::uint64_t>(byte & kStepMask) << shift;
    shift += kStepBits;
    if ((byte & kMoreSteps) != 0) continue;
    at += step;
    offsets.push_back(at);
    step = 0;
    shift = 0;
  }
  return offsets;
}

bool DryRunSights::Earlier(const FileIdentity& identity, std::vector<std::uint64_t>& offsets) {
  std::lock_guard lock(Lock);
  const auto kept = Files.find(identity);
  if (kept == Files.end()) return true;
  offsets = kept->second.Offsets();
  return !kept->second.TooMany;
}

void DryRunSights::Keep(const FileIdentity& identity, std::span<const ByteChange> changes) {
  if (changes.empty()) return;
  std::lock_guard lock(Lock);
  Kept& kept = Files[identity];
  if (kept.TooMany) return;
  if (Total + changes.size() > kMostOffsets) {
    kept.TooMany = true;
    return;
  }
  Total += changes.size();
  // A sight's own changes come in order, after those it made before.
  if (kept.Steps.empty() || kept.Last < changes.front().Offset) {
    for (const ByteChange& change : changes) kept.Append(change.Offset);
    return;
  }
  // A later sight's fall among the earlier ones'.
  std::vector<std::uint64_t> offsets = kept.Offsets();
  const std::size_t before = offsets.size();
  for (const ByteChange& change : changes) offsets.push_back(change.Offset);
  std::inplace_merge(offsets.begin(), offsets.begin() + static_cast<std::ptrdiff_t>(before), offsets.end());
  kept = Kept{};
  kept.AppendAll(offsets);
}

void OverlayChanges(std::span<const std::uint64_t> offsets, std::uint8_t to, std::uint64_t start,
                    std::span<std::uint8_t> bytes) {
  auto at = std::lower_bound(offsets.begin(), offsets.end(), start);
  for (; at != offsets.end() && *at - start < bytes.size(); ++at)
    bytes[static_cast<std::size_t>(*at - start)] = to;
}

}  // namespace glyphwright::cli
