#include "shell/win32/message_loop.h"

namespace velto::shell::win32 {
namespace {

constexpr UINT kTasksMessage = WM_APP + 1;
constexpr UINT kQuitMessage = WM_APP + 2;
constexpr wchar_t kClassName[] = L"VeltoShellLoop";

}  // namespace

MessageLoop::MessageLoop() : main_id_(std::this_thread::get_id()) {}

MessageLoop::~MessageLoop() = default;

LRESULT CALLBACK MessageLoop::window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* self = reinterpret_cast<MessageLoop*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (self && message == kTasksMessage) {
    self->drain();
    return 0;
  }
  if (self && message == kQuitMessage) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

int MessageLoop::run(const std::function<void()>& first, const std::function<void()>& at_end) {
  main_id_ = std::this_thread::get_id();
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = &MessageLoop::window_proc;
  wc.hInstance = instance;
  wc.lpszClassName = kClassName;
  RegisterClassExW(&wc);  // a second loop in the process finds the class registered
  // Message-only: it never shows and no broadcast reaches it, only our own posts.
  HWND hwnd =
      CreateWindowExW(0, kClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, nullptr);
  // Without the window the wake-ups go to the thread itself (lost only inside modal loops).
  if (hwnd) SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  {
    std::lock_guard lock(mutex_);
    hwnd_ = hwnd;
    thread_id_ = GetCurrentThreadId();
    first_done_ = false;
  }

  first();
  bool quit_now = false;
  {
    std::lock_guard lock(mutex_);
    first_done_ = true;
    quit_now = exit_code_.has_value();
    if (!quit_now && !queue_.empty()) wake_locked();
  }
  if (!quit_now) {
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
      if (!msg.hwnd && msg.message == kTasksMessage) {
        drain();
        continue;
      }
      if (!msg.hwnd && msg.message == kQuitMessage) break;
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }

  std::deque<std::function<void()>> dropped;
  int code = 0;
  {
    std::lock_guard lock(mutex_);
    accepting_ = false;
    dropped.swap(queue_);
    code = exit_code_.value_or(0);
  }
  dropped.clear();  // outside the lock: the closures may hold the last App handle
  at_end();
  {
    std::lock_guard lock(mutex_);
    hwnd_ = nullptr;
    thread_id_ = 0;
  }
  if (hwnd) DestroyWindow(hwnd);
  return code;
}

bool MessageLoop::post_locked(UINT message) {
  if (hwnd_) return PostMessageW(hwnd_, message, 0, 0);
  return thread_id_ != 0 && PostThreadMessageW(thread_id_, message, 0, 0);
}

void MessageLoop::wake_locked() {
  // One wake message at a time: the thread's queue never fills up with them.
  if (!wake_pending_ && post_locked(kTasksMessage)) wake_pending_ = true;
}

bool MessageLoop::post(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  if (!accepting_) return false;
  queue_.push_back(std::move(task));
  if (first_done_) wake_locked();
  return true;
}

void MessageLoop::drain() {
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(mutex_);
    wake_pending_ = false;
    // A modal loop inside the first event (a dialog, a menu) must not run tasks before it ends.
    if (!first_done_) return;
    batch.swap(queue_);
  }
  for (auto& task : batch) {
    task();
    task = nullptr;
  }
}

bool MessageLoop::request_exit(int code) {
  std::lock_guard lock(mutex_);
  if (!accepting_) return false;
  if (!exit_code_) exit_code_ = code;
  // Before the first event has finished, run() skips the loop once it returns.
  if (first_done_) post_locked(kQuitMessage);
  return true;
}

bool MessageLoop::ended() const {
  std::lock_guard lock(mutex_);
  return !accepting_;
}

}  // namespace velto::shell::win32
