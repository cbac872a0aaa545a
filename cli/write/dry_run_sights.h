// What a dry run would have changed in each file so far, so that a later
// sight of the same file in the run is shown as the rewrite would show it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

#include "change_writer.h"
#include "platform.h"
#include "threads.h"

namespace glyphwright::cli {

class DryRunSights {
 public:
  // The offsets changed by earlier sights, ascending; false when they were too many to keep.
  bool Earlier(const FileIdentity& identity, std::vector<std::uint64_t>& offsets);
  // A sight's changes, in offset order, as it commits them.
  void Keep(const FileIdentity& identity, std::span<const ByteChange> changes);

 private:
  // Ascending offsets as the differences between them, each in 7-bit groups
  // (a dense file's take a byte each, not eight).
  struct Kept {
    std::vector<std::uint8_t> Steps;
    std::uint64_t Last = 0;
    bool TooMany = false;

    void Append(std::uint64_t offset);
    void AppendAll(std::span<const std::uint64_t> offsets);
    std::vector<std::uint64_t> Offsets() const;
  };
  // Offsets of all files together: a dry run of a huge dense file keeps no more.
  static constexpr std::size_t kMostOffsets = std::size_t{1} << 20;

  Mutex Lock;
  std::unordered_map<FileIdentity, Kept, FileIdentityHash> Files;
  std::size_t Total = 0;
};

// Sets the byte to to at each offset inside [start, start + bytes.size()).
void OverlayChanges(std::span<const std::uint64_t> offsets, std::uint8_t to, std::uint64_t start,
                    std::span<std::uint8_t> bytes);

}  // namespace glyphwright::cli
