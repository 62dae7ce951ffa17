#pragma once
// A top-level window holding one web view of the same label. Private to the Win32 backend.
#include <windows.h>

#include <functional>
#include <memory>
#include <string>

#include "shell/cookie_wait.h"
#include "shell/window.h"
#include "shell/win32/webview_host.h"

namespace velto::shell::win32 {

// Touched on the main thread only; the handles may travel to any thread.
struct WindowCore {
  Win32Backend* backend = nullptr;
  std::string label;
  HWND hwnd = nullptr;  // null once destroyed
  UINT dpi = USER_DEFAULT_SCREEN_DPI;
  double min_width = 0, min_height = 0;  // logical
  std::function<void(const WindowEvent&)> handler;
  std::unique_ptr<WebViewHost> host;  // null until a web view engine is plugged in

  HWND native() const { return hwnd; }
  // Starts a query of the cookies for `url`; `wait` gets the answer. Main thread.
  void start_cookie_query(const std::string& url, const std::shared_ptr<CookieWait>& wait);
};

// Logical pixels at `dpi` (96 is 1:1), rounded to the nearest device pixel.
int scale_for_dpi(double logical, UINT dpi);
// The window rectangle (from 0,0) whose client area is `width` x `height` device pixels.
SIZE window_size_for_client(int width, int height, DWORD style, DWORD ex_style, UINT dpi);

Result<WebviewWindow> build_window(Win32Backend& backend, const WebviewWindowSpec& spec,
                                   std::unique_ptr<WebViewHost> host,
                                   std::shared_ptr<WindowCore>& core_out);
WebViewRef webview_handle(std::shared_ptr<WindowCore> core);
// Destroys the window without asking its handler (loop end).
void destroy_window(WindowCore& core);

}  // namespace velto::shell::win32
