#pragma once
// The WebView2 host on this machine: the real runtime, registry, timers and windows.
#include <functional>
#include <string>

#include "shell/win32/webview2/webview2_host.h"

namespace velto::shell::wv2 {

// `log` takes the host's log lines; `identifier` names the user-data folder under LOCALAPPDATA.
HostPlatform this_machine_platform(const std::string& identifier, std::function<void(const std::string&)> log);
// The factory the Win32 backend plugs in.
win32::WebViewHostFactory webview2_host_factory(std::function<void(const std::string&)> log);

}  // namespace velto::shell::wv2
