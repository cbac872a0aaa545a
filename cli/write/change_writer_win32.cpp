// Stores changes with the engine's positioned writes. The file is open with
// read sharing only, so nobody else writes or resizes it meanwhile: each
// record head is checked in a block read back around the changes it holds.
#include <optional>

#include "change_writer.h"

namespace glyphwright::cli {

struct ChangeWriter::State {
  State(PlatformFile& file, WriterMode mode) : File(file), Mode(mode) {}

  PlatformFile& File;
  const WriterMode Mode;
  bool AnyStored = false;
};

ChangeWriter::ChangeWriter(PlatformFile& file, WriterMode mode) : Impl(std::make_unique<State>(file, mode)) {}

ChangeWriter::~ChangeWriter() = default;

StoreResult ChangeWriter::Store(std::span<const ByteChange> changes, std::vector<LeftChange>* left) {
  State& state = *Impl;
  StoreOptions options;
  options.CheckOnly = state.Mode == WriterMode::CheckOnly;
  std::optional<LeftList> list;
  if (left != nullptr) list.emplace(*left);
  const StoreResult result = StoreChangesInBlocks(state.File, changes, options, list ? &*list : nullptr);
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
