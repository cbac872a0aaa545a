// The undo log's writer: each batch of changes recorded and made durable
// before any of its bytes is stored; batches of several threads share a flush.
#include "undo_log.h"

#include <algorithm>
#include <mutex>

#include "escaped_text.h"
#include "file_system.h"
#include "threads.h"
#include "undo_log_lines.h"

namespace glyphwright::cli {

struct UndoLog::State {
  PlatformFile File;
  Mutex Lock;
  ConditionVariable FlushEnded;
  bool Open = false;
  std::uint64_t Length = 0;   // of the whole lines written
  std::uint64_t Written = 0;  // batches written
  std::uint64_t Durable = 0;  // batches flushed to disk
  bool Flushing = false;
  SystemError Failure = 0;  // the first write or flush that failed

  // Under the lock: write the text whole or, failing, cut the log back.
  SystemError Append(std::string_view text) {
    if (Failure != 0) return Failure;
    const IoResult put = File.Write({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    if (put.Error == 0 && put.Count == text.size()) {
      Length += text.size();
      return 0;
    }
    Failure = put.Error != 0 ? put.Error : ShortWriteError();
    // Half a line would make the log unreadable from there on.
    if (put.Count != 0) CutFile(File, Length);
    FlushEnded.notify_all();
    return Failure;
  }
};

UndoLog::UndoLog() : Impl(std::make_unique<State>()) {}

UndoLog::~UndoLog() = default;

SystemError UndoLog::Create(const Argument& path) {
  std::string folder;
  if (const SystemError error = CurrentFolderText(folder)) return error;
  if (const SystemError error = CreateNewFile(path.Raw, Impl->File)) return error;
  Impl->Open = true;
  const std::string head = std::string(kHeaderStem) + std::string(kVersion) + "\n" + std::string(kFolderTag) +
                           EscapedText(folder, kLoggedPathEscapes) + "\n";
  const std::lock_guard<Mutex> hold(Impl->Lock);
  return Impl->Append(head);
}

SystemError UndoLog::Record(const InputFile& input, const PlatformFile& file,
                            std::span<const ByteChange> changes) {
  if (changes.empty()) return 0;
  LoggedIdentity identity;
  if (const SystemError error = IdentityOf(file, identity.File, identity.Size)) return error;
  std::string text = std::string(kFileTag) + EscapedText(input.ShownPath, kLoggedPathEscapes) + "\n" +
                     std::string(kIdTag) + IdentityText(identity) + "\n";
  std::size_t used = text.size();
  text.resize(used + changes.size() * kChangeLineBound);
  for (const ByteChange& change : changes)
    used = static_cast<std::size_t>(AppendChangeLine(text.data() + used, change) - text.data());
  text.resize(used);
  State& state = *Impl;
  std::unique_lock<Mutex> hold(state.Lock);
  // One write for the whole batch, so that batches of several threads never mix.
  if (const SystemError error = state.Append(text)) return error;
  const std::uint64_t batch = ++state.Written;
  // One flush covers every batch written before it began: whoever finds no
  // flush running starts one, the others wait for its end.
  while (state.Durable < batch && state.Failure == 0) {
    if (state.Flushing) {
      state.FlushEnded.wait(hold);
      continue;
    }
    state.Flushing = true;
    const std::uint64_t covered = state.Written;
    hold.unlock();
    const SystemError error = FlushData(state.File);
    hold.lock();
    state.Flushing = false;
    if (error != 0 && state.Failure == 0) state.Failure = error;
    if (error == 0) state.Durable = std::max(state.Durable, covered);
    state.FlushEnded.notify_all();
  }
  return state.Durable >= batch ? 0 : state.Failure;
}

SystemError UndoLog::Failure() {
  const std::lock_guard<Mutex> hold(Impl->Lock);
  return Impl->Failure;
}

SystemError UndoLog::Close() {
  State& state = *Impl;
  const std::lock_guard<Mutex> hold(state.Lock);
  if (!state.Open) return 0;
  state.Open = false;
  SystemError error = state.Failure;
  if (error == 0) error = state.Append(std::string(kEnd) + "\n");
  if (error == 0) error = FlushData(state.File);
  state.File.Close();
  return error;
}

}  // namespace glyphwright::cli
