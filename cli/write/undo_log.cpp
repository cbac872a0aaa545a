// The undo log's writer: each batch of changes recorded and made durable
// before any of its bytes is stored; batches of several threads share a
// write and a flush. Whoever finds no write under way writes every batch
// queued so far, in order, and whoever finds no flush under way flushes
// every batch written so far; the others wait, the lock held only to take
// turns, never for a write or a flush.
#include "undo_log.h"

#include <algorithm>
#include <mutex>
#include <string_view>
#include <vector>

#include "escaped_text.h"
#include "file_system.h"
#include "threads.h"
#include "undo_log_lines.h"

namespace glyphwright::cli {
struct UndoLog::State {
  PlatformFile File;
  Mutex Lock;
  ConditionVariable Progress;  // batches written or flushed, or a failure
  bool Open = false;
  std::uint64_t Length = 0;             // of the whole lines written
  std::uint64_t Queued = 0;             // batches handed in
  std::uint64_t Written = 0;            // batches written
  std::uint64_t Durable = 0;            // batches flushed to disk
  std::vector<std::string_view> Queue;  // batches Written + 1 on, each its caller's, who waits for it
  bool Writing = false;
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
    Fail(put.Error != 0 ? put.Error : ShortWriteError(), put.Count != 0);
    return Failure;
  }

  void Fail(SystemError error, bool cut) {
    if (Failure == 0) Failure = error;
    // Half a line would make the log unreadable from there on.
    if (cut) CutFile(File, Length);
    Queue.clear();
    Progress.notify_all();
  }

  // The writer's turn: the batches queued, in order, through batch; the
  // lock is released while they are written.
  void WriteQueued(std::uint64_t batch, std::unique_lock<Mutex>& hold) {
    Writing = true;
    std::vector<std::string_view> taken;
    while (Written < batch && !Queue.empty() && Failure == 0) {
      taken.swap(Queue);
      hold.unlock();
      std::uint64_t length = 0;
      std::uint64_t count = 0;
      IoResult put;
      for (const std::string_view text : taken) {
        put = File.Write({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
        if (put.Error != 0 || put.Count != text.size()) break;
        length += text.size();
        ++count;
      }
      hold.lock();
      Length += length;
      Written += count;
      if (count != taken.size()) Fail(put.Error != 0 ? put.Error : ShortWriteError(), put.Count != 0);
      taken.clear();
      Progress.notify_all();
    }
    Writing = false;
    Progress.notify_all();
  }

  // The flusher's turn: every batch written so far; the lock is released meanwhile.
  void FlushWritten(std::unique_lock<Mutex>& hold) {
    Flushing = true;
    const std::uint64_t covered = Written;
    hold.unlock();
    const SystemError error = FlushData(File);
    hold.lock();
    Flushing = false;
    if (error != 0) {
      Fail(error, false);
    } else {
      Durable = std::max(Durable, covered);
    }
    Progress.notify_all();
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
                            std::span<const ByteChange> changes, std::string& text) {
  if (changes.empty()) return 0;
  LoggedIdentity identity;
  if (const SystemError error = IdentityOf(file, identity.File, identity.Size)) return error;
  text.assign(kFileTag);
  text += EscapedText(input.ShownPath, kLoggedPathEscapes);
  text += '\n';
  text += kIdTag;
  text += IdentityText(identity);
  text += '\n';
  std::size_t used = text.size();
  text.resize(used + changes.size() * kChangeLineBound);
  for (const ByteChange& change : changes)
    used = static_cast<std::size_t>(AppendChangeLine(text.data() + used, change) - text.data());
  text.resize(used);
  State& state = *Impl;
  std::unique_lock<Mutex> hold(state.Lock);
  if (state.Failure != 0) return state.Failure;
  // One write for the whole batch, so that batches of several threads never mix.
  state.Queue.push_back(text);
  const std::uint64_t batch = ++state.Queued;
  for (;;) {
    if (state.Durable >= batch) return 0;
    // After a failure, not while the writer may still hold the text.
    if (state.Failure != 0 && !state.Writing) return state.Failure;
    if (state.Failure == 0 && state.Written < batch && !state.Writing) {
      state.WriteQueued(batch, hold);
    } else if (state.Failure == 0 && state.Written >= batch && !state.Flushing) {
      state.FlushWritten(hold);
    } else {
      state.Progress.wait(hold);
    }
  }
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
