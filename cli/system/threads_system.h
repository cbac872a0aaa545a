// What the portable part of the threads (threads.cpp) asks of each platform's
// (threads_posix.cpp, threads_win32.cpp).
#pragma once

namespace glyphwright::cli {

// A worker's stack: the scan keeps a block of its own there; a small one lets many threads fit.
inline constexpr unsigned kThreadStackBytes = 1u << 20;

// On the new thread: runs the body (a std::function<void()> it owns) and frees it.
void RunOwnedBody(void* body);

// A thread that runs RunOwnedBody(body); false when the system makes none.
// handle: what JoinSystemThread takes.
bool StartSystemThread(void* body, void*& handle);

// Waits for the thread to end and frees what its handle holds.
void JoinSystemThread(void* handle);

}  // namespace glyphwright::cli
