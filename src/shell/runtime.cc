#include "shell/runtime.h"

#include <deque>
#include <list>
#include <thread>
#include <utility>

namespace velto::shell {

// The pool grows: a task never waits for a busy worker, so a long-running task (the poll
// loop) cannot starve short ones; a worker that finished its task waits for the next one.
//
// Workers share ownership of this state, so a task that drops the last handle to its own
// Runtime (shutdown then runs on that worker) leaves nothing dangling.
struct Runtime::Impl {
  std::mutex mutex;
  std::condition_variable work_ready;
  std::deque<Task> queue;
  std::list<std::thread> workers;
  std::size_t free_workers = 0;  // started and not running a task
  bool stopping = false;
  std::stop_source stop;

  void work() {
    std::unique_lock lock(mutex);
    while (true) {
      work_ready.wait(lock, [&] { return stopping || !queue.empty(); });
      if (stopping) break;
      Task task = std::move(queue.front());
      queue.pop_front();
      --free_workers;
      std::stop_token token = stop.get_token();
      lock.unlock();
      task(std::move(token));
      task = nullptr;  // the task's captures go before the worker reports back
      lock.lock();
      ++free_workers;
    }
  }
};

Runtime::Runtime() : impl_(std::make_shared<Impl>()) {}

Runtime::~Runtime() { shutdown(); }

void Runtime::spawn(Task task) {
  if (!task) return;
  std::lock_guard lock(impl_->mutex);
  if (impl_->stopping) return;
  impl_->queue.push_back(std::move(task));
  if (impl_->queue.size() > impl_->free_workers) {
    ++impl_->free_workers;
    impl_->workers.emplace_back([impl = impl_] { impl->work(); });
  }
  impl_->work_ready.notify_one();
}

// Tasks still queued are dropped unrun. The workers are joined outside the lock: a task that
// is ending may still spawn (ignored) or report back.
void Runtime::shutdown() {
  const std::thread::id caller = std::this_thread::get_id();
  std::deque<Task> dropped;
  std::list<std::thread> workers;
  {
    std::lock_guard lock(impl_->mutex);
    impl_->stopping = true;
    impl_->stop.request_stop();
    dropped.swap(impl_->queue);
    impl_->work_ready.notify_all();
    workers.swap(impl_->workers);
  }
  for (std::thread& worker : workers) {
    if (worker.get_id() == caller) {
      worker.detach();  // this very thread: it ends when its task returns
    } else {
      worker.join();
    }
  }
}

bool sleep_for(std::stop_token stop, std::chrono::milliseconds duration) {
  std::mutex mutex;
  std::condition_variable_any cv;
  std::unique_lock lock(mutex);
  cv.wait_for(lock, stop, duration, [] { return false; });
  return !stop.stop_requested();
}

void WakeSignal::notify_one() {
  {
    std::lock_guard lock(mutex_);
    permit_ = true;
  }
  cv_.notify_one();
}

WakeSignal::Wake WakeSignal::wait_for(std::stop_token stop, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  if (cv_.wait_for(lock, stop, timeout, [&] { return permit_; })) {
    permit_ = false;
    return Wake::Notified;
  }
  return stop.stop_requested() ? Wake::Stopped : Wake::TimedOut;
}

void WakeSignal::reset() {
  std::lock_guard lock(mutex_);
  permit_ = false;
}

}  // namespace velto::shell
