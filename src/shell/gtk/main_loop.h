#pragma once
// The GLib main loop on the program's main thread, with a task queue that other threads post
// to. Private to the GTK backend.
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

typedef struct _GMainLoop GMainLoop;

namespace velto::shell::gtk {

class MainLoop {
 public:
  MainLoop();
  MainLoop(const MainLoop&) = delete;
  MainLoop& operator=(const MainLoop&) = delete;

  // Runs `first` once before any other event, then dispatches until request_exit. `at_end`
  // runs on this thread after the loop has stopped and no post is accepted any more.
  int run(const std::function<void()>& first, const std::function<void()>& at_end);
  bool post(std::function<void()> task);
  bool request_exit(int code);
  bool on_main_thread() const { return std::this_thread::get_id() == main_id_; }
  bool ended() const;

 private:
  static int drain_cb(void* self);
  static int first_cb(void* self);
  void drain();

  std::thread::id main_id_;
  mutable std::mutex mutex_;
  std::deque<std::function<void()>> queue_;
  bool accepting_ = true;
  unsigned drain_source_ = 0;
  GMainLoop* loop_ = nullptr;
  bool running_ = false;
  std::optional<int> exit_code_;
  const std::function<void()>* first_ = nullptr;  // main thread only
  bool first_done_ = false;
};

}  // namespace velto::shell::gtk
