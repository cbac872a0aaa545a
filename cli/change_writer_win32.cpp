// Stores changes with positioned one-byte writes. The file is open with read
// sharing only, so nobody else writes or resizes it meanwhile; the bytes are
// checked in a block read back at the first change it holds.
#include <windows.h>

#include <algorithm>
#include <vector>

#include "change_writer.h"

namespace glyphwright::cli {
namespace {

constexpr std::size_t kBlockSize = 64 * 1024;

// A positioned WriteFile takes the offset as two 32-bit halves: 0x100000005 becomes Offset 5 and
// OffsetHigh 1.
OVERLAPPED At(std::uint64_t offset) {
  OVERLAPPED where{};
  where.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
  where.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return where;
}

}  // namespace

struct ChangeWriter::State {
  explicit State(PlatformFile& file) : File(file) {}

  PlatformFile& File;
  std::vector<std::uint8_t> Block;
  // Block holds the file's bytes from BlockStart up to BlockStart + BlockLength; what lies beyond
  // BlockLength in it is stale.
  std::uint64_t BlockStart = 0;
  std::size_t BlockLength = 0;
  bool AnyStored = false;
};

ChangeWriter::ChangeWriter(PlatformFile& file) : Impl(std::make_unique<State>(file)) {}

ChangeWriter::~ChangeWriter() = default;

StoreResult ChangeWriter::Store(std::span<const ByteChange> changes, std::vector<std::size_t>* leftAlone) {
  State& state = *Impl;
  StoreResult result;
  std::uint64_t size = 0;
  if ((result.Error = state.File.GetSize(size)) != 0) {
    result.Stop = StoreStop::Failed;
    return result;
  }
  state.Block.resize(kBlockSize);
  // A length of 0 makes the range test below fail for any offset, so each batch reads the file
  // afresh.
  state.BlockLength = 0;
  for (const ByteChange& change : changes) {
    if (change.Offset >= size) {
      result.Stop = StoreStop::FileShrank;
      return result;
    }
    // The subtraction cannot wrap, as the first test has ruled out smaller offsets. With a full
    // block read at 100, offset 65635 is still held (65535 < 65536) and 65636 starts a new one.
    if (change.Offset < state.BlockStart || change.Offset - state.BlockStart >= state.BlockLength) {
      state.BlockStart = change.Offset;
      const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(kBlockSize, size - change.Offset));
      const IoResult read = state.File.ReadAt(change.Offset, {state.Block.data(), length});
      state.BlockLength = read.Count;
      if (read.Error != 0) {
        result.Stop = StoreStop::Failed;
        result.Error = read.Error;
        return result;
      }
      if (read.Count == 0) {
        result.Stop = StoreStop::FileShrank;
        return result;
      }
    }
    std::uint8_t& byte = state.Block[static_cast<std::size_t>(change.Offset - state.BlockStart)];
    if (byte != change.Expected) {
      // Consumed grows by one on each pass that goes on, so here it is the index of this change.
      if (leftAlone != nullptr) leftAlone->push_back(result.Consumed);
      ++result.Changed;
      ++result.Consumed;
      continue;
    }
    OVERLAPPED where = At(change.Offset);
    DWORD put = 0;
    const bool written = WriteFile(reinterpret_cast<HANDLE>(state.File.NativeHandle()), &change.Value, 1,
                                   &put, &where) != FALSE;
    if (!written || put != 1) {
      result.Stop = StoreStop::Failed;
      // A write that succeeds without storing the byte leaves no last error to fetch.
      result.Error = written ? ERROR_WRITE_FAULT : GetLastError();
      return result;
    }
    // Keeps the block in step with the file, so a second change at this offset is compared with
    // the value just stored.
    byte = change.Value;
    state.AnyStored = true;
    ++result.Stored;
    ++result.Consumed;
  }
  return result;
}

SystemError ChangeWriter::Finish() {
  State& state = *Impl;
  state.Block = {};
  if (!state.AnyStored) return 0;
  // A later Finish flushes only if something was stored in between.
  state.AnyStored = false;
  return state.File.Flush();
}

}  // namespace glyphwright::cli
