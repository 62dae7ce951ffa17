#pragma once
// Message dialogs with two custom buttons (TaskDialogIndirect). Each dialog runs on a waiter
// thread of its own, which also runs the answer: a modal dialog on the main thread would nest
// the event loop inside whatever task opened it.
#include <windows.h>

#include <commctrl.h>

#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "shell/facilities.h"

namespace velto::shell::win32 {

class TaskDialogs final : public Dialogs {
 public:
  // The button ids the dialog's two buttons carry.
  static constexpr int kAcceptButton = 100;
  static constexpr int kDeclineButton = 101;

  // Shows one dialog and gives the pressed button: TaskDialogIndirect, or a stand-in.
  using ShowFunction = HRESULT(WINAPI*)(const TASKDIALOGCONFIG*, int*, int*, BOOL*);

  TaskDialogs();
  explicit TaskDialogs(ShowFunction show);
  ~TaskDialogs() override;
  TaskDialogs(const TaskDialogs&) = delete;
  TaskDialogs& operator=(const TaskDialogs&) = delete;

  void show_message(MessageDialogSpec spec, std::function<void(DialogAnswer)> on_answer) override;
  // At loop end: open dialogs close without an answer, waiter threads are joined.
  void close_all();

 private:
  static HRESULT CALLBACK callback(HWND hwnd, UINT notification, WPARAM, LPARAM, LONG_PTR data);
  void run(const MessageDialogSpec& spec, const std::function<void(DialogAnswer)>& on_answer);

  ShowFunction show_ = nullptr;  // none: no task dialogs on this system
  std::mutex mutex_;
  std::vector<std::thread> waiters_;
  std::set<HWND> open_;
  bool closed_ = false;
};

}  // namespace velto::shell::win32
