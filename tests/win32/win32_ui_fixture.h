#pragma once
// Helpers of the Win32 backend's tests: an application run on the backend, and windows of this
// process found while they appear.
#include <windows.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "fixtures/patience.h"
#include "shell/app.h"
#include "shell/win32/win32_backend.h"

namespace velto::test {

inline shell::AppContext win32_ui_context() {
  shell::AppContext context;
  context.identifier = "work.velto.note.win32-ui-test";
  context.package.name = "velto-note-desktop";
  context.package.version = *Version::parse("0.0.101");
  return context;
}

// Builds the application on `backend` and runs its loop with `setup` as the set-up step.
inline int run_app(const std::shared_ptr<shell::win32::Win32Backend>& backend,
                   shell::AppContext context, std::function<Status(shell::App&)> setup) {
  shell::Builder builder(backend);
  builder.notifications().dialogs().setup(std::move(setup));
  Result<shell::App> app = builder.build(std::move(context));
  if (!app) return -1000;
  return app->run();
}

struct WindowQuery {
  const wchar_t* cls;
  const wchar_t* title;  // null: any
  HWND found = nullptr;
};

inline BOOL CALLBACK match_own_window(HWND hwnd, LPARAM data) {
  auto* query = reinterpret_cast<WindowQuery*>(data);
  DWORD process = 0;
  GetWindowThreadProcessId(hwnd, &process);
  if (process != GetCurrentProcessId()) return TRUE;
  wchar_t text[256] = {};
  GetClassNameW(hwnd, text, 256);
  if (std::wstring_view(text) != query->cls) return TRUE;
  if (!IsWindowVisible(hwnd)) return TRUE;
  if (query->title) {
    // Asked of the window's thread: never wait on one that is busy.
    DWORD_PTR length = 0;
    if (!SendMessageTimeoutW(hwnd, WM_GETTEXT, 256, reinterpret_cast<LPARAM>(text),
                             SMTO_ABORTIFHUNG, 1000, &length)) {
      return TRUE;
    }
    if (std::wstring_view(text, length) != query->title) return TRUE;
  }
  query->found = hwnd;
  return FALSE;
}

// A visible top-level window of this process (tests run side by side), or null after `wait`.
inline HWND wait_for_own_window(const wchar_t* cls, const wchar_t* title,
                                std::chrono::milliseconds wait = kWait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    WindowQuery query{cls, title};
    EnumWindows(match_own_window, reinterpret_cast<LPARAM>(&query));
    if (query.found || std::chrono::steady_clock::now() >= deadline) return query.found;
    // Nothing signals a window's appearance to another thread: look again shortly.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  }
}

// Dispatches this thread's messages until `done` holds; false after `wait`.
inline bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds wait = kWait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    if (done()) return true;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(left.count()), QS_ALLINPUT,
                                MWMO_INPUTAVAILABLE);
  }
}

}  // namespace velto::test
