#include "shell/gtk/main_loop.h"

#include <glib.h>

namespace velto::shell::gtk {

MainLoop::~MainLoop() {
  if (loop_) g_main_loop_unref(loop_);
}

void MainLoop::run_native(const std::function<bool()>& first_event) {
  loop_ = g_main_loop_new(nullptr, FALSE);
  first_event_ = &first_event;
  // Higher priority than every event source and the tasks: set-up comes first.
  g_idle_add_full(G_PRIORITY_HIGH, &MainLoop::first_cb, this, nullptr);
  g_main_loop_run(loop_);
}

int MainLoop::first_cb(void* self) {
  auto* me = static_cast<MainLoop*>(self);
  if (!(*me->first_event_)()) g_main_loop_quit(me->loop_);
  return G_SOURCE_REMOVE;
}

bool MainLoop::wake() {
  std::lock_guard lock(wake_mutex_);
  wake_source_ = g_idle_add_full(G_PRIORITY_DEFAULT, &MainLoop::run_tasks_cb, this, nullptr);
  return true;
}

int MainLoop::run_tasks_cb(void* self) {
  auto* me = static_cast<MainLoop*>(self);
  {
    std::lock_guard lock(me->wake_mutex_);
    me->wake_source_ = 0;
  }
  me->run_tasks();
  return G_SOURCE_REMOVE;
}

void MainLoop::stop() { g_main_loop_quit(loop_); }

void MainLoop::close_native() {
  // A wake-up still pending must not call into this loop once it is gone.
  std::lock_guard lock(wake_mutex_);
  if (wake_source_ != 0) g_source_remove(wake_source_);
  wake_source_ = 0;
}

}  // namespace velto::shell::gtk
