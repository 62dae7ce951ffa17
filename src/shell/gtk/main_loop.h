#pragma once
// The GLib main loop on the program's main thread, running the shell's task loop: a queued
// task wakes it through an idle source. Private to the GTK backend.
#include <functional>
#include <mutex>
#include <thread>

#include "shell/interior/task_loop.h"

typedef struct _GMainLoop GMainLoop;

namespace velto::shell::gtk {

class MainLoop final : public TaskLoop {
 public:
  MainLoop() : TaskLoop(std::this_thread::get_id()) {}
  ~MainLoop() override;

 private:
  static int run_tasks_cb(void* self);
  static int first_cb(void* self);
  bool wake() override;
  void stop() override;
  void run_native(const std::function<bool()>& first_event) override;
  void close_native() override;

  GMainLoop* loop_ = nullptr;
  // The source may run before g_idle_add returns, so its id is taken and cleared under a lock.
  std::mutex wake_mutex_;
  unsigned wake_source_ = 0;
  const std::function<bool()>* first_event_ = nullptr;  // main thread only
};

}  // namespace velto::shell::gtk
