#include "shell/runtime.h"

#include <algorithm>
#include <deque>
#include <list>
#include <optional>
#include <set>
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
  std::condition_variable worker_ended;
  std::deque<Task> queue;
  std::list<std::thread> workers;
  std::size_t free_workers = 0;  // started and not running a task
  bool stopping = false;
  std::stop_source stop;
  // Workers end only once stopping is set, after which none is started: an id here is never
  // that of a newer thread.
  std::set<std::thread::id> ended;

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
    ended.insert(std::this_thread::get_id());
    worker_ended.notify_all();
  }

  std::size_t stop_and_join(std::optional<std::chrono::milliseconds> grace);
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

void Runtime::shutdown() { (void)impl_->stop_and_join(std::nullopt); }

std::size_t Runtime::shutdown_within(std::chrono::milliseconds grace) {
  return impl_->stop_and_join(grace);
}

// Tasks still queued are dropped unrun. The workers are joined outside the lock: a task that
// is ending may still spawn (ignored) or report back. With a grace, a worker that has not
// reported its end by then is detached; it shares this state, so it may go on safely.
std::size_t Runtime::Impl::stop_and_join(std::optional<std::chrono::milliseconds> grace) {
  const std::thread::id caller = std::this_thread::get_id();
  std::deque<Task> dropped;
  std::list<std::thread> joined;
  {
    std::lock_guard lock(mutex);
    stopping = true;
    stop.request_stop();
    dropped.swap(queue);
    work_ready.notify_all();
    joined.swap(workers);
  }
  std::list<std::thread> left;
  for (auto it = joined.begin(); it != joined.end();) {
    auto next = std::next(it);
    // This very thread ends when its task returns.
    if (it->get_id() == caller) left.splice(left.end(), joined, it);
    it = next;
  }
  for (std::thread& self : left) self.detach();
  left.clear();
  if (grace) {
    std::unique_lock lock(mutex);
    const auto has_ended = [&](const std::thread& worker) {
      return ended.contains(worker.get_id());
    };
    worker_ended.wait_for(lock, *grace, [&] { return std::ranges::all_of(joined, has_ended); });
    for (auto it = joined.begin(); it != joined.end();) {
      auto next = std::next(it);
      if (!has_ended(*it)) left.splice(left.end(), joined, it);
      it = next;
    }
  }
  for (std::thread& worker : joined) worker.join();
  for (std::thread& worker : left) worker.detach();
  return left.size();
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
