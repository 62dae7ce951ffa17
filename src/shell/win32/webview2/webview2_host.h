#pragma once
// The main window's web content on Windows: a WebView2 controller created in the window, the
// embedded assets served for the shell's own local host, the page-to-shell bridge over web
// messages and the cookie query. Everything that needs the machine comes through
// HostPlatform, so the sequence runs against fake COM objects in tests.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/types.h"
#include "shell/win32/webview2/com.h"
#include "shell/win32/webview2/runtime_finder.h"
#include "shell/win32/webview_host.h"

namespace velto::shell::wv2 {

// Local content lives on this origin; it never reaches the network (requests are answered
// from the embedded assets), and ".localhost" names never resolve to another machine.
inline constexpr const char* LOCAL_ORIGIN = "https://velto.localhost";
// A cookie query the runtime does not answer in this time fails.
inline constexpr std::chrono::milliseconds COOKIE_QUERY_TIMEOUT{10'000};

// The page side of the bridge: window.__velto.invoke(command) gives a promise of the reply.
extern const wchar_t* const BRIDGE_SCRIPT;

struct HostPlatform {
  // Finds and loads the runtime; the error says why there is none.
  std::function<Result<EnvironmentStarter>()> load_runtime;
  // The environment's user-data folder; nothing when LOCALAPPDATA is unusable.
  std::function<std::optional<std::wstring>()> user_data_folder;
  std::function<void(const std::string& line)> log;
  // The window's client area in physical pixels, where the web view goes.
  std::function<RECT(HWND parent)> client_area;
  // Shows a short text in the window in place of the web content.
  std::function<void(HWND parent, const std::wstring& text)> show_notice;
  // Keeps that text filling the client area.
  std::function<void(const RECT& client)> place_notice;
  // Runs `task` on the main thread once `delay` has passed.
  std::function<void(std::chrono::milliseconds delay, std::function<void()> task)> after;
  // A read-only stream over `bytes` for a resource response.
  std::function<ComPtr<IStream>(const std::string& bytes)> make_stream;
  // Hands an address to the user's default browser.
  std::function<void(const std::string& url)> open_in_browser;
  bool developer_build = false;  // developer tools and the default context menu
  std::chrono::milliseconds cookie_timeout = COOKIE_QUERY_TIMEOUT;
};

// The texts shown in the main window in place of the web content: no usable runtime, and a
// runtime that failed to start the web view.
extern const wchar_t* const RUNTIME_NEEDED_TEXT;
extern const wchar_t* const WEB_VIEW_FAILED_TEXT;

class WebView2Host final : public win32::WebViewHost {
 public:
  enum class State { Idle, CreatingEnvironment, CreatingController, Ready, Failed, Closed };

  WebView2Host(const AppContext& context, HostPlatform platform);
  ~WebView2Host() override;

  Status attach(HWND parent, const WebviewWindowSpec& spec) override;
  void resize(const RECT& client) override;
  void dpi_changed(UINT dpi) override;
  void focus() override;
  void detach() override;
  void cookies(const std::string& url,
               std::function<void(Result<std::vector<Cookie>>)> done) override;

  State state() const;

  struct Core;

 private:
  std::shared_ptr<Core> core_;
};

// True for an address of the shell's own local content.
bool is_local_address(const std::string& url);
// The asset key for a local address ("/" is "/index.html"); nothing for any other address.
std::optional<std::string> local_asset_key(const std::string& url);

}  // namespace velto::shell::wv2
