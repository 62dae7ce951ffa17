#include "shell/runtime.h"

#include <deque>
#include <list>
#include <thread>
#include <utility>
#include <vector>

namespace velto::shell {

// The pool grows: a task never waits for a busy worker, so a long-running task (the poll
// loop) cannot starve short ones; a worker that finished its task waits for the next one.
//
// Workers share ownership of this state, so a task that drops the last handle to its own
// Runtime (shutdown then runs on that worker) leaves nothing dangling.
struct Runtime::Impl {
  struct Worker {
    std::thread thread;
    bool finished = false;
    bool released = false;  // detached after the shutdown bound
  };

  std::mutex mutex;
  std::condition_variable work_ready;
  std::condition_variable worker_finished;
  std::deque<Task> queue;
  std::list<Worker> workers;
  std::size_t free_workers = 0;  // started and not running a task
  std::size_t live_workers = 0;  // running and not released
  bool stopping = false;
  std::stop_source stop;

  void work(Worker* self) {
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
    self->finished = true;
    if (!self->released) --live_workers;
    worker_finished.notify_all();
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
    Impl::Worker& worker = impl_->workers.emplace_back();
    ++impl_->free_workers;
    ++impl_->live_workers;
    worker.thread = std::thread([impl = impl_, self = &worker] { impl->work(self); });
  }
  impl_->work_ready.notify_one();
}

// Tasks still queued are dropped unrun. A worker whose task ignores the stop request past
// the bound is let go (detached) so that exit is not held up; it keeps the pool state alive
// and ends with the process. A shutdown from one of the pool's own tasks does not wait for
// that task's worker.
bool Runtime::shutdown(std::chrono::milliseconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  const std::thread::id caller = std::this_thread::get_id();
  std::deque<Task> dropped;
  std::list<Impl::Worker> workers;
  bool all_ended = true;
  {
    std::unique_lock lock(impl_->mutex);
    impl_->stopping = true;
    impl_->stop.request_stop();
    dropped.swap(impl_->queue);
    impl_->work_ready.notify_all();
    std::size_t own = 0;
    for (const auto& worker : impl_->workers) {
      if (worker.thread.get_id() == caller && !worker.finished && !worker.released) own = 1;
    }
    all_ended = impl_->worker_finished.wait_until(
        lock, deadline, [&] { return impl_->live_workers <= own; });
    all_ended = all_ended && own == 0;
    // Finished workers are joined below; the others stay listed, since they still report
    // back into their entry.
    for (auto it = impl_->workers.begin(); it != impl_->workers.end();) {
      auto next = std::next(it);
      if (it->finished) {
        workers.splice(workers.end(), impl_->workers, it);
      } else if (!it->released) {
        it->released = true;
        --impl_->live_workers;
        it->thread.detach();
      }
      it = next;
    }
  }
  for (auto& worker : workers) {
    if (worker.thread.joinable()) worker.thread.join();
  }
  return all_ended;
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
