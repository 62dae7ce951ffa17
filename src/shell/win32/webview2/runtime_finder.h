#pragma once
// Finds the WebView2 runtime without Microsoft's SDK: WebView2Loader.dll beside the program
// when it is there, otherwise the installed Evergreen runtime named in the registry.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "shell/win32/webview2/webview2_abi.h"

namespace velto::shell::wv2 {

// The build (third number) of the SDK our declarations come from: older runtimes lack them.
inline constexpr int MIN_RUNTIME_BUILD = 1150;

// What the search looks at, so tests can stand in for the machine.
struct RuntimeSystem {
  std::wstring program_folder;  // no trailing backslash
  std::wstring arch = L"x64";
  bool use_loader = true;  // off once WebView2Loader.dll has failed to load
  std::function<bool(const std::wstring& path)> file_exists;
  // The string value "EBWebView" of the stable channel's EdgeUpdate client state key in the
  // 32-bit registry view: machine-wide (true) or the current user's (false).
  std::function<std::optional<std::wstring>(bool machine)> installed_folder;
};

struct RuntimeChoice {
  enum class Kind { Loader, Installed };
  Kind kind = Kind::Installed;
  std::wstring dll;
  std::wstring version;  // installed runtime only
};

// The third number of a dotted version ("99.0.1150.38" gives 1150); 0 when unparsable.
int runtime_build(std::wstring_view version);
// The runtime's version from its versioned folder: the text after the last backslash.
std::wstring version_of_folder(std::wstring_view folder);
// WebView2Loader.dll beside the program, else the first usable installed runtime
// (machine-wide, then per user); the error says why none is usable.
Result<RuntimeChoice> choose_runtime(const RuntimeSystem& system);

// Starts creating an environment whose user data lives in `user_data_folder`; the handler
// gets the environment. Holds the runtime DLL loaded as long as the function lives.
using EnvironmentStarter =
    std::function<HRESULT(const std::wstring& user_data_folder,
                          ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler)>;

// This machine: registry, files and the program's folder.
RuntimeSystem this_machine();
// Loads the chosen DLL and finds its entry point.
Result<EnvironmentStarter> load_runtime(const RuntimeChoice& choice);

}  // namespace velto::shell::wv2
