#include "shell/gtk/main_loop.h"

#include <glib.h>

namespace velto::shell::gtk {

MainLoop::MainLoop() : main_id_(std::this_thread::get_id()) {}

int MainLoop::run(const std::function<void()>& first, const std::function<void()>& at_end) {
  main_id_ = std::this_thread::get_id();
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  first_ = &first;
  {
    std::lock_guard lock(mutex_);
    loop_ = loop;
    running_ = true;
    first_done_ = false;
  }
  // Higher priority than every event source and the task queue: set-up comes first.
  g_idle_add_full(G_PRIORITY_HIGH, &MainLoop::first_cb, this, nullptr);
  g_main_loop_run(loop);

  std::deque<std::function<void()>> dropped;
  int code = 0;
  {
    std::lock_guard lock(mutex_);
    accepting_ = false;
    running_ = false;
    loop_ = nullptr;
    dropped.swap(queue_);
    if (drain_source_ != 0) g_source_remove(drain_source_);
    drain_source_ = 0;
    code = exit_code_.value_or(0);
  }
  dropped.clear();  // outside the lock: the closures may hold the last App handle
  at_end();
  g_main_loop_unref(loop);
  return code;
}

int MainLoop::first_cb(void* self) {
  auto* me = static_cast<MainLoop*>(self);
  (*me->first_)();
  std::lock_guard lock(me->mutex_);
  me->first_done_ = true;
  if (me->exit_code_ && me->loop_) g_main_loop_quit(me->loop_);
  return G_SOURCE_REMOVE;
}

bool MainLoop::post(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  if (!accepting_) return false;
  queue_.push_back(std::move(task));
  if (drain_source_ == 0) {
    drain_source_ = g_idle_add_full(G_PRIORITY_DEFAULT, &MainLoop::drain_cb, this, nullptr);
  }
  return true;
}

int MainLoop::drain_cb(void* self) {
  static_cast<MainLoop*>(self)->drain();
  return G_SOURCE_REMOVE;
}

void MainLoop::drain() {
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(mutex_);
    drain_source_ = 0;
    batch.swap(queue_);
  }
  for (auto& task : batch) {
    task();
    task = nullptr;
  }
}

bool MainLoop::request_exit(int code) {
  std::lock_guard lock(mutex_);
  if (!accepting_) return false;
  if (!exit_code_) exit_code_ = code;
  // Before the first event has run, first_cb quits once set-up returns.
  if (running_ && loop_ && first_done_) g_main_loop_quit(loop_);
  return true;
}

bool MainLoop::ended() const {
  std::lock_guard lock(mutex_);
  return !accepting_;
}

}  // namespace velto::shell::gtk
