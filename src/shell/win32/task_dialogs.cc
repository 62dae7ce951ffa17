#include "shell/win32/task_dialogs.h"

#include <commctrl.h>

#include <string>

#include "base/wide_win32.h"

namespace velto::shell::win32 {
namespace {

// The answer the pressed button gives. Any other value (no display gives -1): the dialog was
// never on screen and nobody answered.
DialogAnswer answer_to(int pressed, const MessageDialogSpec& spec) {
  if (pressed == TaskDialogs::kAcceptButton) return {DialogAnswer::Kind::Custom, spec.ok_label};
  if (pressed == TaskDialogs::kDeclineButton) {
    return {DialogAnswer::Kind::Custom, spec.cancel_label};
  }
  if (pressed == IDCANCEL) return {DialogAnswer::Kind::Closed, ""};
  return {DialogAnswer::Kind::NotShown, ""};
}

}  // namespace

// Only the common controls 6 have task dialogs; the program's manifest asks for them. Loaded
// here, once: a library loading on a waiter thread while other threads work with windows has
// hung under Wine.
TaskDialogs::TaskDialogs() {
  if (HMODULE comctl = LoadLibraryW(L"comctl32.dll")) {
    show_ = reinterpret_cast<ShowFunction>(
        reinterpret_cast<void*>(GetProcAddress(comctl, "TaskDialogIndirect")));
  }
}

TaskDialogs::TaskDialogs(ShowFunction show) : show_(show) {}

TaskDialogs::~TaskDialogs() { close_all(); }

void TaskDialogs::show_message(MessageDialogSpec spec,
                               std::function<void(DialogAnswer)> on_answer) {
  std::lock_guard lock(mutex_);
  if (closed_) return;
  waiters_.emplace_back(
      [this, spec = std::move(spec), on_answer = std::move(on_answer)] { run(spec, on_answer); });
}

HRESULT CALLBACK TaskDialogs::callback(HWND hwnd, UINT notification, WPARAM, LPARAM,
                                       LONG_PTR data) {
  auto* self = reinterpret_cast<TaskDialogs*>(data);
  if (notification == TDN_CREATED) {
    std::lock_guard lock(self->mutex_);
    if (self->closed_) {
      PostMessageW(hwnd, WM_CLOSE, 0, 0);  // the loop ended while it was being made
    } else {
      self->open_.insert(hwnd);
    }
  } else if (notification == TDN_DESTROYED) {
    std::lock_guard lock(self->mutex_);
    self->open_.erase(hwnd);
  }
  return S_OK;
}

void TaskDialogs::run(const MessageDialogSpec& spec,
                      const std::function<void(DialogAnswer)>& on_answer) {
  const std::wstring title = to_wide(spec.title);
  const std::wstring message = to_wide(spec.message);
  const std::wstring accept = to_wide(spec.ok_label);
  const std::wstring decline = to_wide(spec.cancel_label);
  const TASKDIALOG_BUTTON buttons[] = {{kAcceptButton, accept.c_str()},
                                       {kDeclineButton, decline.c_str()}};
  TASKDIALOGCONFIG config{};
  config.cbSize = sizeof(config);
  config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION;
  config.pszWindowTitle = title.c_str();
  config.pszMainIcon = TD_INFORMATION_ICON;
  config.pszContent = message.c_str();
  config.pButtons = buttons;
  config.cButtons = 2;
  config.nDefaultButton = kAcceptButton;
  config.pfCallback = &TaskDialogs::callback;
  config.lpCallbackData = reinterpret_cast<LONG_PTR>(this);

  int pressed = 0;
  const HRESULT shown = show_ ? show_(&config, &pressed, nullptr, nullptr) : E_NOTIMPL;
  DialogAnswer answer =
      SUCCEEDED(shown) ? answer_to(pressed, spec) : DialogAnswer{DialogAnswer::Kind::NotShown, ""};
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;  // quitting is no answer
  }
  if (on_answer) on_answer(std::move(answer));
}

void TaskDialogs::close_all() {
  std::vector<std::thread> waiters;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    for (HWND dialog : open_) PostMessageW(dialog, WM_CLOSE, 0, 0);
    waiters.swap(waiters_);
  }
  for (auto& waiter : waiters) {
    if (waiter.joinable() && waiter.get_id() != std::this_thread::get_id()) waiter.join();
    if (waiter.joinable()) waiter.detach();
  }
}

}  // namespace velto::shell::win32
