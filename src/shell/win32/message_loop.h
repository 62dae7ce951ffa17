#pragma once
// The Win32 message loop of the program's main thread, running the shell's task loop: a queued
// task wakes it through a hidden message-only window. Private to the Win32 backend.
#include <windows.h>

#include <functional>
#include <thread>

#include "shell/interior/task_loop.h"

namespace velto::shell::win32 {

class MessageLoop final : public TaskLoop {
 public:
  MessageLoop() : TaskLoop(std::this_thread::get_id()) {}

 private:
  static LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  bool wake() override;
  void stop() override;
  void run_native(const std::function<bool()>& first_event) override;
  void close_native() override;
  bool post_message(UINT message);

  // Set before the first event and kept until the loop has ended: wake() and stop() read them.
  HWND hwnd_ = nullptr;
  DWORD thread_id_ = 0;
};

}  // namespace velto::shell::win32
