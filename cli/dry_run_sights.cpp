/*
 * Remembers the changed offsets of each file under its identity, so a later sight of the same file
 * can have them laid over its bytes: Keep merges them in, Earlier copies them out under the same
 * lock, and OverlayChanges sets the bytes.
 */
#include "dry_run_sights.h"

#include <algorithm>
#include <mutex>

namespace glyphwright::cli {

bool DryRunSights::Earlier(const FileIdentity& identity, std::vector<std::uint64_t>& offsets) {
  std::lock_guard lock(Lock);
  const auto kept = Files.find(identity);
  if (kept == Files.end()) return true;
  offsets = kept->second.Offsets;
  return !kept->second.TooMany;
}

void DryRunSights::Keep(const FileIdentity& identity, std::span<const ByteChange> changes) {
  if (changes.empty()) return;
  std::lock_guard lock(Lock);
  Kept& kept = Files[identity];
  if (kept.TooMany) return;
  // Total counts all files together; a refused file stays refused, and Earlier then returns false
  // for it.
  if (Total + changes.size() > kMostOffsets) {
    kept.TooMany = true;
    return;
  }
  // A later sight's changes fall among the earlier ones'.
  const std::size_t before = kept.Offsets.size();
  for (const ByteChange& change : changes) kept.Offsets.push_back(change.Offset);
  // Both runs must be ascending, or the binary search in OverlayChanges fails.
  std::inplace_merge(kept.Offsets.begin(), kept.Offsets.begin() + static_cast<std::ptrdiff_t>(before),
                     kept.Offsets.end());
  Total += changes.size();
}

void OverlayChanges(std::span<const std::uint64_t> offsets, std::uint8_t to, std::uint64_t start,
                    std::span<std::uint8_t> bytes) {
  auto at = std::lower_bound(offsets.begin(), offsets.end(), start);
  // No offset here is below start, so the subtraction cannot wrap: with start 100 and 50 bytes,
  // 149 sets index 49 and 150 ends the loop.
  for (; at != offsets.end() && *at - start < bytes.size(); ++at)
    bytes[static_cast<std::size_t>(*at - start)] = to;
}

}  // namespace glyphwright::cli
