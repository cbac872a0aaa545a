// Stores changes by the engine's store, with positioned writes. The file is
// open with read sharing only, so nobody else writes or resizes it
// meanwhile: each record head is checked in a block read back around the
// changes it holds.
#include <windows.h>

#include <optional>

#include "change_writer.h"

namespace glyphwright::cli {
namespace {

// The file, with a store at an offset in one call: the engine's own takes
// two (the window, which stores a few bytes, carries no more code for it).
class PositionedFile final : public ByteFile {
 public:
  explicit PositionedFile(PlatformFile& file) : File(file) {}
  SystemError SetPosition(std::uint64_t offset) override { return File.SetPosition(offset); }
  IoResult Read(std::span<std::uint8_t> buffer) override { return File.Read(buffer); }
  IoResult ReadAt(std::uint64_t offset, std::span<std::uint8_t> buffer) override {
    return File.ReadAt(offset, buffer);
  }
  IoResult Write(std::span<const std::uint8_t> bytes) override { return File.Write(bytes); }
  // The one byte of a change.
  IoResult WriteAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) override {
    OVERLAPPED where{};
    where.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
    where.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD put = 0;
    if (!WriteFile(reinterpret_cast<HANDLE>(File.NativeHandle()), bytes.data(),
                   static_cast<DWORD>(bytes.size()), &put, &where))
      return {put, LastSystemError()};
    return {put, put == bytes.size() ? 0 : static_cast<SystemError>(ERROR_WRITE_FAULT)};
  }
  SystemError GetSize(std::uint64_t& size) override { return File.GetSize(size); }
  SystemError Flush() override { return File.Flush(); }

 private:
  PlatformFile& File;
};

}  // namespace

struct ChangeWriter::State {
  State(PlatformFile& file, WriterMode mode) : File(file), Mode(mode) {}

  PlatformFile& File;
  const WriterMode Mode;
  bool AnyStored = false;
};

// Writes go through the handle: there is no window to share.
struct SharedWindows::State {};

SharedWindows::SharedWindows(PlatformFile& /*file*/) {}

SharedWindows::~SharedWindows() = default;

ChangeWriter::ChangeWriter(PlatformFile& file, WriterMode mode, SharedWindows* /*shared*/,
                           std::size_t /*fewestMapped*/)
    : Impl(std::make_unique<State>(file, mode)) {}

ChangeWriter::~ChangeWriter() = default;

StoreResult ChangeWriter::Store(std::span<const ByteChange> changes, std::vector<LeftChange>* left) {
  State& state = *Impl;
  StoreOptions options;
  options.CheckOnly = state.Mode == WriterMode::CheckOnly;
  std::optional<LeftList> list;
  if (left != nullptr) list.emplace(*left);
  PositionedFile file(state.File);
  const StoreResult result = StoreChangesInBlocks(file, changes, options, list ? &*list : nullptr);
  if (result.Stored != 0 && !options.CheckOnly) state.AnyStored = true;
  return result;
}

SystemError ChangeWriter::Finish() {
  State& state = *Impl;
  if (!state.AnyStored) return 0;
  state.AnyStored = false;
  return state.File.Flush();
}

}  // namespace glyphwright::cli
