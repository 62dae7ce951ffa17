#include "shell/interior/task_loop.h"

#include <utility>

namespace velto::shell {

int TaskLoop::run(const std::function<void()>& first, const std::function<void()>& at_end) {
  {
    std::lock_guard lock(mutex_);
    if (phase_ != Phase::NotStarted) return -1;
    phase_ = Phase::Running;
    thread_ = std::this_thread::get_id();
  }
  run_native([&] { return first_event(first); });

  std::deque<std::function<void()>> dropped;
  int code = 0;
  {
    std::lock_guard lock(mutex_);
    phase_ = Phase::Ended;
    dropped.swap(queue_);
    code = exit_code_.value_or(0);
  }
  // Outside the lock: dropping a task may release the last App handle, or break a promise
  // someone waits on.
  dropped.clear();
  if (at_end) at_end();
  close_native();
  return code;
}

bool TaskLoop::first_event(const std::function<void()>& first) {
  first();
  std::lock_guard lock(mutex_);
  first_done_ = true;
  if (exit_code_) return false;
  if (!queue_.empty()) wake_locked();
  return true;
}

void TaskLoop::wake_locked() {
  if (!wake_pending_ && wake()) wake_pending_ = true;
}

bool TaskLoop::post(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  if (phase_ == Phase::Ended) return false;
  queue_.push_back(std::move(task));
  if (first_done_) wake_locked();
  return true;
}

void TaskLoop::run_tasks() {
  std::unique_lock lock(mutex_);
  wake_pending_ = false;
  if (!first_done_) return;
  // Only the tasks queued now: ones posted meanwhile wait for the next wake-up, so the native
  // loop keeps dispatching its own events. A modal loop inside a task may run some of them.
  for (std::size_t left = queue_.size();
       left > 0 && !queue_.empty() && !exit_code_ && phase_ == Phase::Running; --left) {
    std::function<void()> task = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    task();
    task = nullptr;
    lock.lock();
  }
}

bool TaskLoop::request_exit(int code) {
  std::lock_guard lock(mutex_);
  if (phase_ == Phase::Ended) return false;
  if (!exit_code_) exit_code_ = code;
  // Before the first event has finished, the loop ends once it does.
  if (first_done_) stop();
  return true;
}

bool TaskLoop::on_loop_thread() const {
  std::lock_guard lock(mutex_);
  return thread_ == std::this_thread::get_id();
}

bool TaskLoop::on_main_thread() const {
  std::lock_guard lock(mutex_);
  return thread_ == std::this_thread::get_id() && phase_ != Phase::Ended;
}

bool TaskLoop::ended() const {
  std::lock_guard lock(mutex_);
  return phase_ == Phase::Ended;
}

}  // namespace velto::shell
