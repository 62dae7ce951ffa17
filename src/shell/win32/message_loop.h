#pragma once
// The Win32 message loop of the program's main thread, with a task queue that other threads
// post to through a hidden message-only window. Private to the Win32 backend.
#include <windows.h>

#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace velto::shell::win32 {

class MessageLoop {
 public:
  MessageLoop();
  ~MessageLoop();
  MessageLoop(const MessageLoop&) = delete;
  MessageLoop& operator=(const MessageLoop&) = delete;

  // Runs `first` once before any queued task, then dispatches the thread's messages until
  // request_exit. `at_end` runs on this thread after the loop has stopped and no post is
  // accepted any more. Returns the exit code.
  int run(const std::function<void()>& first, const std::function<void()>& at_end);
  // False once the loop has ended (the task is dropped then).
  bool post(std::function<void()> task);
  // False once the loop has ended. Before the loop runs the code is kept for it.
  bool request_exit(int code);
  bool on_main_thread() const { return std::this_thread::get_id() == main_id_; }
  bool ended() const;

 private:
  static LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  void drain();
  void wake_locked();
  bool post_locked(UINT message);

  std::thread::id main_id_;
  mutable std::mutex mutex_;
  std::deque<std::function<void()>> queue_;
  HWND hwnd_ = nullptr;
  DWORD thread_id_ = 0;  // while the loop runs
  bool accepting_ = true;
  bool wake_pending_ = false;
  bool first_done_ = false;
  std::optional<int> exit_code_;
};

}  // namespace velto::shell::win32
