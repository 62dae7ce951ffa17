#pragma once
// The WebView2 host on this machine: the real runtime, registry, timers and windows.
#include <string>

#include "shell/win32/webview2/webview2_host.h"

namespace velto::shell::wv2 {

// `identifier` names the user-data folder under LOCALAPPDATA; log lines go to the shell's log.
HostPlatform this_machine_platform(const std::string& identifier);

}  // namespace velto::shell::wv2
