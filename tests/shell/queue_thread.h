/*
 * A UI thread for the shell's tests. The constructor starts a thread that takes tasks from a
 * locked queue and runs them one at a time, in the order they were posted. Run waits for its task
 * to finish and passes on any exception it threw. Post returns at once. An empty task ends the
 * loop.
 */
#pragma once
// A UI thread of its own for the shell's tests: tasks run there one at a time, in order.
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include "shell/ui_thread.h"

namespace vt::shell {

class QueueThread final : public UiThread {
 public:
  QueueThread() : thread_([this] { Loop(); }) {}
  ~QueueThread() override {
    // The empty task is the stop signal. Loop returns when it pops it, after every task queued
    // before it has run, and only then can join return.
    Post({});
    thread_.join();
  }
  void Run(std::function<void()> task) override {
    // On the queue's own thread the task runs at once. Posting it and waiting would block forever,
    // because the loop could never reach it.
    if (std::this_thread::get_id() == thread_.get_id()) return task();
    std::promise<void> done;
    // Capturing task and done by reference holds up because Run does not return until get() does.
    // An exception is stored in the promise and rethrown in the caller by get().
    Post([&] {
      try {
        task();
        done.set_value();
      } catch (...) {
        done.set_exception(std::current_exception());
      }
    });
    done.get_future().get();
  }
  void Post(std::function<void()> task) override {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(task));
    ready_.notify_one();
  }
  std::thread::id Id() const { return thread_.get_id(); }

 private:
  void Loop() {
    for (;;) {
      std::function<void()> task;
      {
        std::unique_lock lock(mutex_);
        // The predicate guards against spurious wake-ups; the loop only goes on once a task is
        // queued.
        ready_.wait(lock, [&] { return !queue_.empty(); });
        task = std::move(queue_.front());
        queue_.pop_front();
      }
      // The task runs outside the lock, so it may itself Post without blocking on mutex_.
      if (!task) return;
      task();
    }
  }
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> queue_;
  std::thread thread_;
};

}  // namespace vt::shell
