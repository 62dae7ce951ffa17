#pragma once
// What a window asks of the web content it holds: the seam where the web view engine plugs
// into the Win32 backend. Every call comes on the main thread.
#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/result.h"
#include "shell/types.h"
#include "shell/window.h"

namespace velto::shell::win32 {

class Win32Backend;

class WebViewHost {
 public:
  virtual ~WebViewHost() = default;
  // The window exists with its client area sized, not yet shown; start loading spec.url.
  // An error fails the window's build.
  virtual Status attach(HWND parent, const WebviewWindowSpec& spec) = 0;
  // The client area changed (not sent while minimized).
  virtual void resize(const RECT& client) = 0;
  virtual void dpi_changed(UINT dpi) = 0;
  // The window became the active one.
  virtual void focus() = 0;
  // The window is being destroyed; its HWND is still valid during the call.
  virtual void detach() = 0;
  // The cookies the web view would send to `url`; `done` runs once, on the main thread.
  virtual void cookies(const std::string& url,
                       std::function<void(Result<std::vector<Cookie>>)> done) = 0;
};

using WebViewHostFactory = std::function<std::unique_ptr<WebViewHost>(Win32Backend&)>;

}  // namespace velto::shell::win32
