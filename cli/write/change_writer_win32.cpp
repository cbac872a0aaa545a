// Stores changes with positioned one-byte writes. The file is open with read
// sharing only, so nobody else writes or resizes it meanwhile; each record
// head is checked in a block read back around the changes it holds (reaching
// forward from a change, or back from it when the changes go down).
#include <windows.h>

#include <algorithm>
#include <vector>

#include "change_writer.h"

namespace glyphwright::cli {
namespace {

constexpr std::size_t kBlockSize = 64 * 1024;

OVERLAPPED At(std::uint64_t offset) {
  OVERLAPPED where{};
  where.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
  where.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return where;
}

}  // namespace

struct ChangeWriter::State {
  State(PlatformFile& file, WriterMode mode) : File(file), Mode(mode) {}

  bool Holds(std::uint64_t offset) const {
    return offset >= BlockStart && offset + kRecordHeadSize <= BlockStart + BlockLength;
  }

  PlatformFile& File;
  const WriterMode Mode;
  std::vector<std::uint8_t> Block;
  std::uint64_t BlockStart = 0;
  std::size_t BlockLength = 0;
  bool AnyStored = false;
};

// Writes go through the handle: there is no window to share.
struct SharedWindows::State {};

SharedWindows::SharedWindows(PlatformFile& /*file*/) {}

SharedWindows::~SharedWindows() = default;

ChangeWriter::ChangeWriter(PlatformFile& file, WriterMode mode, SharedWindows* /*shared*/)
    : Impl(std::make_unique<State>(file, mode)) {}

ChangeWriter::~ChangeWriter() = default;

StoreResult ChangeWriter::Store(std::span<const ByteChange> changes, std::vector<LeftChange>* left) {
  State& state = *Impl;
  StoreResult result;
  std::uint64_t size = 0;
  if ((result.Error = state.File.GetSize(size)) != 0) {
    result.Stop = StoreStop::Failed;
    return result;
  }
  state.Block.resize(kBlockSize);
  state.BlockLength = 0;
  for (std::size_t i = 0; i < changes.size(); ++i, result.Consumed = i) {
    const ByteChange& change = changes[i];
    if (change.Offset >= size || size - change.Offset < kRecordHeadSize) {
      ++result.PastEnd;
      if (left != nullptr) left->push_back({i, LeftReason::PastEnd, 0});
      continue;
    }
    if (!state.Holds(change.Offset)) {
      const bool backward = state.BlockLength != 0 && change.Offset < state.BlockStart;
      std::uint64_t start = change.Offset;
      if (backward && change.Offset + kRecordHeadSize > kBlockSize) {
        start = change.Offset + kRecordHeadSize - kBlockSize;
      } else if (backward) {
        start = 0;
      }
      const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(kBlockSize, size - start));
      const IoResult read = state.File.ReadAt(start, {state.Block.data(), length});
      state.BlockStart = start;
      state.BlockLength = read.Count;
      if (read.Error != 0) {
        result.Stop = StoreStop::Failed;
        result.Error = read.Error;
        return result;
      }
      if (!state.Holds(change.Offset)) {
        ++result.PastEnd;
        if (left != nullptr) left->push_back({i, LeftReason::PastEnd, 0});
        continue;
      }
    }
    std::uint8_t* head = state.Block.data() + (change.Offset - state.BlockStart);
    const Verdict verdict = Judge(change, head);
    if (verdict != Verdict::Store) {
      CountLeft(result, left, i, verdict, head[0]);
      continue;
    }
    if (state.Mode == WriterMode::Store) {
      OVERLAPPED where = At(change.Offset);
      DWORD put = 0;
      const bool written = WriteFile(reinterpret_cast<HANDLE>(state.File.NativeHandle()), &change.Value, 1,
                                     &put, &where) != FALSE;
      if (!written || put != 1) {
        result.Stop = StoreStop::Failed;
        result.Error = written ? ERROR_WRITE_FAULT : LastSystemError();
        return result;
      }
      head[0] = change.Value;
      state.AnyStored = true;
    }
    ++result.Stored;
  }
  return result;
}

SystemError ChangeWriter::Finish() {
  State& state = *Impl;
  state.Block = {};
  if (!state.AnyStored) return 0;
  state.AnyStored = false;
  return state.File.Flush();
}

}  // namespace glyphwright::cli
