/*
 * Creates and runs the top-level Win32 windows that host web views. build_window registers the
 * class once, creates the window with its WindowCore as creation data, sizes it for the DPI,
 * attaches the host and returns the handles. window_proc finds the core again through
 * GWLP_USERDATA and turns close, focus, size, minimum-size and DPI messages into host calls and
 * WindowEvents. WM_DESTROY goes through forget, which clears that user data, so later messages
 * reach only DefWindowProcW. A cookie read pumps the calling thread's messages until the host
 * answers.
 */
#include "shell/win32/main_window.h"

#include <cmath>

#include <fmt/format.h>

#include "base/wide_win32.h"
#include "shell/cookie_wait.h"
#include "shell/interior/window_handle.h"
#include "shell/win32/win32_backend.h"

namespace velto::shell::win32 {
namespace {

constexpr wchar_t kClassName[] = L"VeltoShellWindow";
constexpr DWORD kStyle = WS_OVERLAPPEDWINDOW;
constexpr DWORD kExStyle = 0;

void deliver(WindowCore& core, const WindowEvent& event) {
  if (!core.handler) return;
  auto handler = core.handler;  // the handler may replace itself
  handler(event);
}

class Win32WindowHandle final : public WindowHandle<WindowCore> {
 public:
  using WindowHandle::WindowHandle;
  Status show() override {
    return on_main([](HWND hwnd) { ShowWindow(hwnd, SW_SHOW); });
  }
  Status unminimize() override {
    // Restores only a minimized window, so a maximized one keeps its state.
    return on_main([](HWND hwnd) {
      if (IsIconic(hwnd)) ShowWindow(hwnd, SW_RESTORE);
    });
  }
  Status set_focus() override {
    return on_main([](HWND hwnd) { SetForegroundWindow(hwnd); });
  }
  Status hide() override {
    return on_main([](HWND hwnd) { ShowWindow(hwnd, SW_HIDE); });
  }
};

class Win32WebViewHandle final : public WebViewHandle<WindowCore, Win32WindowHandle> {
 public:
  using WebViewHandle::WebViewHandle;

 private:
  // The host's answer is delivered through this thread's message queue, so the loop below
  // dispatches messages instead of blocking.
  Result<std::vector<Cookie>> cookies_on_main(const std::string& url) override {
    auto wait = std::make_shared<CookieWait>();
    core_->start_cookie_query(url, wait);
    // The answer arrives through this same thread's messages: dispatch them until it has.
    MSG msg;
    while (!wait->answered()) {
      // GetMessageW returns 0 on WM_QUIT and -1 on error; either way the query is answered with a
      // failure, so wait() cannot block.
      if (GetMessageW(&msg, nullptr, 0, 0) <= 0) {
        PostQuitMessage(static_cast<int>(msg.wParam));  // the loop still has to see it
        wait->answer(fail("event loop has ended"));
        break;
      }
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    // Returns the answer stored by the host's callback or by the failure above.
    return wait->wait();
  }
};

void forget(WindowCore* core, HWND hwnd) {
  // The core may go with the registry entry: no later message may reach it.
  SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
  if (core->host) {
    core->host->detach();
    core->host.reset();
  }
  core->hwnd = nullptr;
  core->handler = nullptr;
  core->backend->forget_window(core->label);  // may release the core: touch nothing after
}

LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  // WM_NCCREATE carries the WindowCore passed to CreateWindowExW; storing it here lets later
  // messages find it. Earlier messages find no core and go to DefWindowProcW.
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* core = reinterpret_cast<WindowCore*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (!core) return DefWindowProcW(hwnd, message, wparam, lparam);
  switch (message) {
    case WM_CLOSE: {
      // A handler keeps the window open by setting *close_prevented, which is valid only during
      // deliver; otherwise DestroyWindow leads to WM_DESTROY.
      bool prevented = false;
      WindowEvent event;
      event.kind = WindowEvent::Kind::CloseRequested;
      event.close_prevented = &prevented;
      deliver(*core, event);
      if (!prevented) DestroyWindow(hwnd);
      return 0;
    }
    case WM_ACTIVATE: {
      WindowEvent event;
      event.kind = WindowEvent::Kind::FocusChanged;
      // Activation also moves keyboard focus into the web view.
      event.focused = LOWORD(wparam) != WA_INACTIVE;
      if (event.focused && core->host) core->host->focus();
      deliver(*core, event);
      return 0;
    }
    case WM_GETMINMAXINFO: {
      auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
      // The minimum client size in logical units is scaled to the window's DPI and grown by the
      // frame. Example: 400 at 144 dpi gives 600 client pixels plus the frame.
      const SIZE min = window_size_for_client(scale_for_dpi(core->min_width, core->dpi),
                                              scale_for_dpi(core->min_height, core->dpi), kStyle,
                                              kExStyle, core->dpi);
      // A minimum of 0 keeps the system's own track size for that axis.
      if (core->min_width > 0) info->ptMinTrackSize.x = min.cx;
      if (core->min_height > 0) info->ptMinTrackSize.y = min.cy;
      return 0;
    }
    case WM_DPICHANGED: {
      // LOWORD of wparam is the new DPI, and lparam points to the rectangle the system suggests
      // for it.
      core->dpi = LOWORD(wparam);
      const auto* suggested = reinterpret_cast<const RECT*>(lparam);
      SetWindowPos(hwnd, nullptr, suggested->left, suggested->top,
                   suggested->right - suggested->left, suggested->bottom - suggested->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      if (core->host) core->host->dpi_changed(core->dpi);
      return 0;
    }
    case WM_SIZE:
      // Minimizing reports an empty client area; skipping it keeps the web view at its last size.
      if (wparam != SIZE_MINIMIZED && core->host) {
        RECT client{};
        GetClientRect(hwnd, &client);
        core->host->resize(client);
      }
      return 0;
    case WM_DESTROY: forget(core, hwnd); return 0;
    default: return DefWindowProcW(hwnd, message, wparam, lparam);
  }
}

Status register_class() {
  // The atom persists across calls, so the class is registered once. A failure leaves it 0, and
  // the next call tries again.
  static ATOM atom = 0;
  if (atom) return {};
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = window_proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  // System colour brushes are given as the colour index plus one.
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  wc.lpszClassName = kClassName;
  atom = RegisterClassExW(&wc);
  if (!atom) return fail("cannot register the window class: " + system_error_text(GetLastError()));
  return {};
}

}  // namespace

// Answers at once with a failure when the window or its host is gone. Otherwise the host's
// callback answers later, and its capture keeps the shared wait alive.
void WindowCore::start_cookie_query(const std::string& url,
                                    const std::shared_ptr<CookieWait>& wait) {
  if (!hwnd) {
    wait->answer(fail(fmt::format("web view {} is closed", label)));
    return;
  }
  if (!host) {
    wait->answer(fail(fmt::format("web view {} has no web content", label)));
    return;
  }
  host->cookies(url,
                [wait](Result<std::vector<Cookie>> result) { wait->answer(std::move(result)); });
}

int scale_for_dpi(double logical, UINT dpi) {
  // Logical to physical pixels: 800 at 144 dpi is lround(800*144/96) = 1200.
  return static_cast<int>(std::lround(logical * dpi / USER_DEFAULT_SCREEN_DPI));
}

SIZE window_size_for_client(int width, int height, DWORD style, DWORD ex_style, UINT dpi) {
  RECT rect{0, 0, width, height};
  // Grows the client rectangle by the caption and borders of this style at that DPI.
  AdjustWindowRectExForDpi(&rect, style, FALSE, ex_style, dpi);
  return SIZE{rect.right - rect.left, rect.bottom - rect.top};
}

Result<WebviewWindow> build_window(Win32Backend& backend, const WebviewWindowSpec& spec,
                                   std::unique_ptr<WebViewHost> host,
                                   std::shared_ptr<WindowCore>& core_out) {
  if (Status registered = register_class(); !registered) return fail(registered.error());
  auto core = std::make_shared<WindowCore>();
  core->backend = &backend;
  core->label = spec.label;
  core->min_width = spec.min_width;
  core->min_height = spec.min_height;
  // The system DPI is only a first guess; it is corrected after creation below.
  core->dpi = GetDpiForSystem();

  SIZE outer =
      window_size_for_client(scale_for_dpi(spec.width, core->dpi),
                             scale_for_dpi(spec.height, core->dpi), kStyle, kExStyle, core->dpi);
  // core.get() becomes lpCreateParams, which window_proc stores at WM_NCCREATE; the local shared
  // pointer keeps the core alive meanwhile.
  HWND hwnd = CreateWindowExW(kExStyle, kClassName, to_wide(spec.title).c_str(), kStyle,
                              CW_USEDEFAULT, CW_USEDEFAULT, outer.cx, outer.cy, nullptr, nullptr,
                              GetModuleHandleW(nullptr), core.get());
  if (!hwnd)
    return fail(fmt::format("cannot create the window {}: {}", spec.label,
                            system_error_text(GetLastError())));
  core->hwnd = hwnd;
  // The window's own monitor may differ from the system's: size it for that one.
  if (const UINT dpi = GetDpiForWindow(hwnd); dpi != 0 && dpi != core->dpi) {
    core->dpi = dpi;
    outer = window_size_for_client(scale_for_dpi(spec.width, dpi), scale_for_dpi(spec.height, dpi),
                                   kStyle, kExStyle, dpi);
    SetWindowPos(hwnd, nullptr, 0, 0, outer.cx, outer.cy,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  if (HICON icon = backend.default_icon()) {
    SendMessageW(hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
    SendMessageW(hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
  }
  if (host) {
    if (Status attached = host->attach(hwnd, spec); !attached) {
      // The user data is cleared first, so WM_DESTROY does not run forget on a core that was never
      // handed out.
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
      DestroyWindow(hwnd);
      return fail(attached.error());
    }
    core->host = std::move(host);
    RECT client{};
    GetClientRect(hwnd, &client);
    // The host fills the client area at once; later sizes arrive through WM_SIZE.
    core->host->resize(client);
  }
  ShowWindow(hwnd, SW_SHOWDEFAULT);
  // The caller and the returned handles share the same core.
  core_out = core;
  return window_handles<Win32WindowHandle, Win32WebViewHandle>(core);
}

WebViewRef webview_handle(std::shared_ptr<WindowCore> core) {
  return std::make_shared<Win32WebViewHandle>(std::move(core));
}

void destroy_window(WindowCore& core) {
  if (!core.hwnd) return;
  HWND hwnd = core.hwnd;
  // The handler is cleared first, so no event is delivered while the window is being destroyed.
  core.handler = nullptr;
  DestroyWindow(hwnd);  // WM_DESTROY detaches the web view and forgets the window
}

}  // namespace velto::shell::win32
