#include "record_store.h"

#include <memory>

namespace glyphwright {
namespace {

// Heads read back at once, for a file nobody else writes.
constexpr std::size_t kBlockSize = std::size_t{64} << 10;
// Past the largest signed 64-bit offset, which is the most any system takes.
constexpr std::uint64_t kFarthestOffset = (std::uint64_t{1} << 63) - kRecordHeadSize;

// Heads read back in blocks around the changes.
class HeadBlocks {
 public:
  explicit HeadBlocks(ByteFile& file) : File(file) {}
  // The head at offset, or nullptr where the file ends first.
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

// Counts what became of change i, and tells it if anyone listens.
void Count(StoreResult& result, LeftChanges* left, std::size_t i, const ChangeOutcome& outcome) {
  const auto tell = [&](LeftReason reason) {
    if (left != nullptr) left->Left({i, reason, outcome.Found});
  };
  switch (outcome.What) {
    case ChangeOutcome::Stored:
      ++result.Stored;
      return;
    case ChangeOutcome::AlreadyHeld:
      ++result.AlreadyHeld;
      return tell(LeftReason::AlreadyHeld);
    case ChangeOutcome::NoRecord:
      ++result.NoRecord;
      return tell(LeftReason::NoRecord);
    case ChangeOutcome::PastEnd:
      ++result.PastEnd;
      return tell(LeftReason::PastEnd);
    case ChangeOutcome::ReadFailed:
    case ChangeOutcome::WriteFailed:
      result.Stop = StoreStop::Failed;
      result.Error = outcome.Error;
      result.ReadFailed = outcome.What == ChangeOutcome::ReadFailed;
      return;
  }
}

// The file's size, asked before the first change and again before one it
// would not hold (the file is nobody else's meanwhile).
class SizeWatch {
 public:
  explicit SizeWatch(ByteFile& file) : File(file) {}
  SystemError Before(std::uint64_t offset) {
    if (Known && offset + kRecordHeadSize <= Size) return 0;
    Known = true;
    return File.GetSize(Size);
  }
  std::uint64_t Size = 0;

 private:
  ByteFile& File;
  bool Known = false;
};

// The one store: the head just read at the change's offset (or null where the
// file ends first) is judged by decide, and the byte written if it says so.
template <class Decide>
[[gnu::always_inline]] inline ChangeOutcome StoreJudged(ByteFile& file, const ByteChange& change,
                                                        std::uint8_t* head, bool checkOnly, Decide decide) {
  if (head == nullptr) return {ChangeOutcome::PastEnd};
  const Verdict verdict = decide(head);
  if (verdict == Verdict::AlreadyHeld) return {ChangeOutcome::AlreadyHeld, head[0]};
  if (verdict == Verdict::NoRecord) return {ChangeOutcome::NoRecord, head[0]};
  if (!checkOnly) {
    const IoResult put = file.WriteAt(change.Offset, {&change.Value, 1});
    if (put.Count != 1) return {ChangeOutcome::WriteFailed, 0, put.Error};
    head[0] = change.Value;  // a later change of the same byte sees it
  }
  return {ChangeOutcome::Stored, head[0]};
}

// The head read whole is what stands there now: a file that has shrunk
// meanwhile reads short, and nothing is written at or past its end.
template <class Decide>
[[gnu::always_inline]] inline ChangeOutcome StoreReadingHead(ByteFile& file, const ByteChange& change,
                                                             bool checkOnly, Decide decide) {
  // No file reaches so far: the systems take no such offset.
  if (change.Offset >= kFarthestOffset) return {ChangeOutcome::PastEnd};
  std::uint8_t head[kRecordHeadSize] = {};
  const IoResult read = file.ReadAt(change.Offset, head);
  if (read.Error != 0) return {ChangeOutcome::ReadFailed, 0, read.Error};
  return StoreJudged(file, change, read.Count == kRecordHeadSize ? head : nullptr, checkOnly, decide);
}

}  // namespace

ChangeOutcome StoreChange(ByteFile& file, const ByteChange& change, const StoreOptions& options) {
  return StoreReadingHead(file, change, options.CheckOnly,
                          [&change](const std::uint8_t* head) { return Judge(change, head); });
}

ChangeOutcome StoreChosen(ByteFile& file, std::uint64_t offset, const CharsetChoice& choice) {
  return StoreReadingHead(file, {offset, 0, choice.To}, false, [&choice](const std::uint8_t* head) {
    if (!SignatureAfter(head)) return Verdict::NoRecord;
    return choice.Selects(head[0]) ? Verdict::Store : Verdict::AlreadyHeld;
  });
}

StoreResult StoreChanges(ByteFile& file, std::span<const ByteChange> changes, const StoreOptions& options,
                         LeftChanges* left) {
  StoreResult result;
  for (; result.Consumed < changes.size(); ++result.Consumed) {
    Count(result, left, result.Consumed, StoreChange(file, changes[result.Consumed], options));
    if (result.Stop == StoreStop::Failed) break;
  }
  return result;
}

StoreResult StoreChangesInBlocks(ByteFile& file, std::span<const ByteChange> changes,
                                 const StoreOptions& options, LeftChanges* left) {
  StoreResult result;
  SizeWatch size(file);
  HeadBlocks heads(file);
  for (; result.Consumed < changes.size(); ++result.Consumed) {
    const std::size_t i = result.Consumed;
    const ByteChange& change = changes[i];
    SystemError error = size.Before(change.Offset);
    std::uint8_t* head = nullptr;
    if (error == 0 && change.Offset < size.Size && size.Size - change.Offset >= kRecordHeadSize)
      head = heads.At(change.Offset, size.Size, error);
    Count(result, left, i,
          error != 0 ? ChangeOutcome{ChangeOutcome::ReadFailed, 0, error}
                     : StoreJudged(file, change, head, options.CheckOnly,
                                   [&change](const std::uint8_t* at) { return Judge(change, at); }));
    if (result.Stop == StoreStop::Failed) break;
  }
  return result;
}

}  // namespace glyphwright
