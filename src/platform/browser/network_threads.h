#pragma once
// The worker threads of the network fetches and the page parses, and the way back to the UI
// thread. Internal to the browser library.
//
// Both kinds of work run on small fixed pools fed by queues, so that no page, however many frames
// and pictures it asks for, makes more threads than the pools hold: the work waits its turn.

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>

namespace vt::browser::detail {

// Threads of the fetch pool and of the parse pool at most.
inline constexpr std::size_t kNetworkThreads = 12;
inline constexpr std::size_t kParseThreads = 4;
// The names of the two pools' threads.
inline constexpr const char* kFetchThreadName = "vt-fetch";
inline constexpr const char* kParseThreadName = "vt-parse";

// Queues `work` for the fetch pool. `cancel` is set when the process shuts down: work still queued
// then never runs, and the threads are joined, so no fetch outlives the objects it reports to. An
// exception that leaves `work` ends only that piece of work (`work` reports its own failures).
// False when not one thread could be started: `work` is dropped and the caller reports the failure.
bool RunOnNetworkThread(std::shared_ptr<std::atomic<bool>> cancel, std::function<void()> work);

// Queues `task` for the UI thread's message loop (callable from any thread).
void PostToUi(std::function<void()> task);

// Queues `work` for the parse pool, whose threads the process does not wait for when it ends: for
// work that cannot be interrupted once started (the HTML parser on a hostile page), which Stop
// abandons rather than waits for. `work` must own everything it touches and reach the UI thread
// only through an UiHandOff. An exception that leaves `work` ends only that piece of work. False
// when not one thread could be started (`work` is dropped).
bool RunDetached(std::function<void()> work);

// The way back to the UI thread of one detached piece of work, which the UI thread can close.
// Post and Close exclude each other, so once Close returns nothing more is posted; nothing is
// posted either once the process has begun to end.
class UiHandOff {
 public:
  // Any thread: queues `task` for the UI thread and answers true; answers false when closed,
  // leaving `task` with the caller.
  bool Post(std::function<void()>& task);
  // Any thread.
  void Close();
  bool Closed();

 private:
  std::mutex mutex_;
  bool closed_ = false;
};

}  // namespace vt::browser::detail
