#include "shell/win32/message_loop.h"

namespace velto::shell::win32 {
namespace {

constexpr UINT kTasksMessage = WM_APP + 1;
constexpr UINT kQuitMessage = WM_APP + 2;
constexpr wchar_t kClassName[] = L"VeltoShellLoop";

}  // namespace

LRESULT CALLBACK MessageLoop::window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* self = reinterpret_cast<MessageLoop*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (self && message == kTasksMessage) {
    self->run_tasks();
    return 0;
  }
  if (self && message == kQuitMessage) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

void MessageLoop::run_native(const std::function<bool()>& first_event) {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = &MessageLoop::window_proc;
  wc.hInstance = instance;
  wc.lpszClassName = kClassName;
  RegisterClassExW(&wc);  // a second loop in the process finds the class registered
  // Message-only: it never shows and no broadcast reaches it, only our own posts.
  hwnd_ =
      CreateWindowExW(0, kClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, nullptr);
  // Without the window the wake-ups go to the thread itself (lost only inside modal loops).
  if (hwnd_) SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  thread_id_ = GetCurrentThreadId();

  if (!first_event()) return;
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    if (!msg.hwnd && msg.message == kTasksMessage) {
      run_tasks();
      continue;
    }
    if (!msg.hwnd && msg.message == kQuitMessage) break;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

bool MessageLoop::post_message(UINT message) {
  if (hwnd_) return PostMessageW(hwnd_, message, 0, 0);
  return thread_id_ != 0 && PostThreadMessageW(thread_id_, message, 0, 0);
}

bool MessageLoop::wake() { return post_message(kTasksMessage); }

void MessageLoop::stop() { post_message(kQuitMessage); }

void MessageLoop::close_native() {
  HWND hwnd = hwnd_;
  hwnd_ = nullptr;
  thread_id_ = 0;
  if (hwnd) DestroyWindow(hwnd);
}

}  // namespace velto::shell::win32
