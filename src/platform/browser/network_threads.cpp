#include "platform/browser/network_threads.h"

#include <pthread.h>

#include <condition_variable>
#include <deque>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/msgloop/message_loop.h"

namespace vt::browser::detail {
namespace {

// A fixed number of threads, started as the queue needs them, that take work in order of arrival.
class WorkPool {
 public:
  struct Job {
    std::shared_ptr<std::atomic<bool>> cancel;  // may be null
    std::function<void()> work;
  };

  // `name` names the pool's threads (at most 15 characters), as `top` and the tests see them.
  WorkPool(const char* name, std::size_t max_threads, bool detached)
      : name_(name), max_threads_(max_threads), detached_(detached) {}

  bool Submit(Job job) {
    std::unique_lock lock(mutex_);
    if (stopping_) return false;
    queue_.push_back(std::move(job));
    if (idle_ < queue_.size() && started_ < max_threads_) {
      try {
        std::thread thread([this] { WorkerLoop(); });
        ++started_;
        if (detached_) {
          thread.detach();
        } else {
          threads_.push_back(std::move(thread));
        }
      } catch (const std::system_error&) {
        // No thread to be had now: the threads already running take the work in turn.
        if (started_ == 0) {
          Job dropped = std::move(queue_.back());
          queue_.pop_back();
          lock.unlock();
          return false;
        }
      }
    }
    lock.unlock();
    wake_.notify_one();
    return true;
  }

  // Cancels what is queued and running and joins the threads (pools that are not detached).
  void Shutdown() {
    std::deque<Job> dropped;
    std::vector<std::thread> threads;
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
      dropped.swap(queue_);
      for (auto& job : dropped)
        if (job.cancel) job.cancel->store(true);
      for (auto& cancel : running_)
        if (cancel) cancel->store(true);
      threads.swap(threads_);
    }
    wake_.notify_all();
    for (auto& t : threads)
      if (t.joinable()) t.join();
  }

 private:
  void WorkerLoop() {
    pthread_setname_np(pthread_self(), name_);
    for (;;) {
      Job job;
      {
        std::unique_lock lock(mutex_);
        ++idle_;
        wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        --idle_;
        if (stopping_) return;
        job = std::move(queue_.front());
        queue_.pop_front();
        running_.push_back(job.cancel);
      }
      if (!job.cancel || !job.cancel->load()) {
        try {
          job.work();
        } catch (...) {
          // The work reports its own failures; whatever escapes it ends only this piece.
        }
      }
      {
        std::lock_guard lock(mutex_);
        for (auto it = running_.begin(); it != running_.end(); ++it) {
          if (*it == job.cancel) {
            running_.erase(it);
            break;
          }
        }
      }
    }
  }

  const char* name_;
  const std::size_t max_threads_;
  const bool detached_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> queue_;
  std::vector<std::shared_ptr<std::atomic<bool>>> running_;
  std::vector<std::thread> threads_;
  std::size_t started_ = 0;
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

// The fetch pool is never destroyed (work may still be queued from static destructors); it is
// shut down when the process ends, before the UI loop that its work posts to goes.
WorkPool& FetchPool() {
  static WorkPool* pool = [] {
    msgloop::UiLoop();
    return new WorkPool(kFetchThreadName, kNetworkThreads, false);
  }();
  static struct Ender {
    ~Ender() { pool->Shutdown(); }
  } ender;
  return *pool;
}

// The parse pool's threads are detached and never stopped: the pool outlives them all.
WorkPool& ParsePool() {
  static auto* pool = new WorkPool(kParseThreadName, kParseThreads, true);
  return *pool;
}

// Whether the process has begun to end (its static objects are being destroyed): from then on
// detached work posts nothing, since the loop it would post to may be gone. Never destroyed.
struct ExitGate {
  std::mutex mutex;
  bool closed = false;
};
ExitGate& Gate() {
  static auto* gate = new ExitGate();
  return *gate;
}
// Closes the gate when static objects are destroyed; made after the UI loop, so it goes first.
struct ExitWatch {
  ExitWatch() {
    msgloop::UiLoop();
    Gate();
  }
  ~ExitWatch() {
    std::lock_guard lock(Gate().mutex);
    Gate().closed = true;
  }
};

}  // namespace

bool RunDetached(std::function<void()> work) {
  static ExitWatch watch;
  return ParsePool().Submit({nullptr, std::move(work)});
}

bool UiHandOff::Post(std::function<void()>& task) {
  std::lock_guard lock(mutex_);
  if (closed_) return false;
  std::lock_guard gate(Gate().mutex);
  if (Gate().closed) return false;
  PostToUi(std::move(task));
  return true;
}

void UiHandOff::Close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
}

bool UiHandOff::Closed() {
  std::lock_guard lock(mutex_);
  return closed_;
}

bool RunOnNetworkThread(std::shared_ptr<std::atomic<bool>> cancel, std::function<void()> work) {
  return FetchPool().Submit({std::move(cancel), std::move(work)});
}

void PostToUi(std::function<void()> task) {
  msgloop::PostToUiThread(std::move(task));
}

}  // namespace vt::browser::detail
