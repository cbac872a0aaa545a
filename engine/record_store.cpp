#include "record_store.h"

#include <memory>

namespace glyphwright {
namespace {

// Heads read back at once, for a file nobody else writes.
constexpr std::size_t kBlockSize = std::size_t{64} << 10;
// Where others may write, the file may shrink meanwhile: its size is asked
// again once the changes have gone this far from where it was last asked.
constexpr std::uint64_t kSizeRecheckDistance = std::uint64_t{4} << 20;

// One read of a head right before its store.
class HeadEach {
 public:
  explicit HeadEach(ByteFile& file) : File(file) {}
  // The file may shrink meanwhile: its size is asked again as the changes go.
  static constexpr bool kRecheckSize = true;
  // The head at offset, or nullptr where the file ends first.
  std::uint8_t* At(std::uint64_t offset, std::uint64_t /*size*/, SystemError& error) {
    const IoResult read = File.ReadAt(offset, Head);
    error = read.Error;
    return read.Error == 0 && read.Count == kRecordHeadSize ? Head : nullptr;
  }

 private:
  ByteFile& File;
  std::uint8_t Head[kRecordHeadSize] = {};
};

// Heads read back in blocks around the changes.
class HeadBlocks {
 public:
  explicit HeadBlocks(ByteFile& file) : File(file) {}
  static constexpr bool kRecheckSize = false;
  std::uint8_t* At(std::uint64_t offset, std::uint64_t size, SystemError& error) {
    error = 0;
    if (!Holds(offset)) {
      // Reaching forward from offset, or back from it when the changes go down.
      const bool backward = Length != 0 && offset < Start;
      std::uint64_t start = offset;
      if (backward) start = offset + kRecordHeadSize > kBlockSize ? offset + kRecordHeadSize - kBlockSize : 0;
      const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(kBlockSize, size - start));
      if (Bytes == nullptr) Bytes.reset(new std::uint8_t[kBlockSize]);
      const IoResult read = File.ReadAt(start, {Bytes.get(), length});
      Start = start;
      Length = read.Count;
      error = read.Error;
    }
    return error == 0 && Holds(offset) ? Bytes.get() + (offset - Start) : nullptr;
  }

 private:
  bool Holds(std::uint64_t offset) const {
    return offset >= Start && offset + kRecordHeadSize <= Start + Length;
  }

  ByteFile& File;
  std::unique_ptr<std::uint8_t[]> Bytes;
  std::uint64_t Start = 0;
  std::size_t Length = 0;
};

template <class Heads>
StoreResult StoreWith(ByteFile& file, std::span<const ByteChange> changes, const StoreOptions& options,
                      LeftChanges* left) {
  StoreResult result;
  const auto fail = [&result](SystemError error, bool reading) {
    result.Stop = StoreStop::Failed;
    result.Error = error;
    result.ReadFailed = reading;
    return result;
  };
  Heads heads(file);
  std::uint64_t size = 0;
  std::uint64_t sizeAskedAt = 0;
  bool sizeKnown = false;
  for (std::size_t i = 0; i < changes.size(); ++i, result.Consumed = i) {
    const ByteChange& change = changes[i];
    const std::uint64_t distance =
        change.Offset > sizeAskedAt ? change.Offset - sizeAskedAt : sizeAskedAt - change.Offset;
    if (!sizeKnown || (Heads::kRecheckSize && distance >= kSizeRecheckDistance) ||
        change.Offset + kRecordHeadSize > size) {
      if (const SystemError error = file.GetSize(size)) return fail(error, true);
      sizeKnown = true;
      sizeAskedAt = change.Offset;
    }
    SystemError error = 0;
    std::uint8_t* head = change.Offset < size && size - change.Offset >= kRecordHeadSize
                             ? heads.At(change.Offset, size, error)
                             : nullptr;
    if (error != 0) return fail(error, true);
    if (head == nullptr) {
      ++result.PastEnd;
      if (left != nullptr) left->Left({i, LeftReason::PastEnd, 0});
      continue;
    }
    const Verdict verdict =
        options.Rule != nullptr ? options.Rule->Decide(change, head) : Judge(change, head);
    if (verdict != Verdict::Store) {
      CountLeft(result, left, i, verdict, head[0]);
      continue;
    }
    if (!options.CheckOnly) {
      const IoResult put = file.WriteAt(change.Offset, {&change.Value, 1});
      if (put.Count != 1) return fail(put.Error, false);
      head[0] = change.Value;  // a later change of the same byte sees it
    }
    ++result.Stored;
  }
  return result;
}

}  // namespace

StoreResult StoreChanges(ByteFile& file, std::span<const ByteChange> changes, const StoreOptions& options,
                         LeftChanges* left) {
  return StoreWith<HeadEach>(file, changes, options, left);
}

StoreResult StoreChangesInBlocks(ByteFile& file, std::span<const ByteChange> changes,
                                 const StoreOptions& options, LeftChanges* left) {
  return StoreWith<HeadBlocks>(file, changes, options, left);
}

}  // namespace glyphwright
