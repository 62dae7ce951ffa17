/*
 * Chooses and loads a WebView2 runtime DLL. choose_runtime reads everything through a
 * RuntimeSystem, so its inputs come from the caller; this_machine fills one from the program's
 * path, the file system and the registry. The loader DLL beside the program wins when present.
 * Otherwise an installed folder from the registry, machine-wide then per user, must name a build
 * of at least MIN_RUNTIME_BUILD and hold the browser DLL for the architecture. load_runtime loads
 * the chosen DLL and wraps its creation entry point, whose signature differs between the two
 * kinds, into one EnvironmentStarter.
 */
#include "shell/win32/webview2/runtime_finder.h"

#include <charconv>

#include <fmt/format.h>

#include "base/wide_win32.h"

namespace velto::shell::wv2 {
namespace {

// Opened under both HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER by installed_folder.
constexpr const wchar_t* kClientStateKey =
    L"SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

// Adds a backslash only when the folder is non-empty and doesn't already end in a separator: both
// join(L"C:\\app", L"x.dll") and join(L"C:\\app\\", L"x.dll") give C:\app\x.dll, and an empty
// folder gives the bare name.
std::wstring join(std::wstring_view folder, std::wstring_view name) {
  std::wstring path(folder);
  if (!path.empty() && path.back() != L'\\' && path.back() != L'/') path += L'\\';
  path += name;
  return path;
}

using LoaderEntry = HRESULT(STDMETHODCALLTYPE*)(
    PCWSTR browser_folder, PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);
using RuntimeEntry = HRESULT(STDMETHODCALLTYPE*)(
    bool flag, int runtime_kind, PCWSTR user_data_folder, IUnknown* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);

}  // namespace

// Skips past the first two dots, then reads digits up to the next dot or the end: "99.0.1150.38"
// and "99.0.1150" both give 1150. Fewer than two dots, an empty field, a non-digit or more than
// nine digits give 0, which keeps the sum within int and falls below MIN_RUNTIME_BUILD.
int runtime_build(std::wstring_view version) {
  std::size_t start = 0;
  for (int dot = 0; dot < 2; ++dot) {
    const std::size_t found = version.find(L'.', start);
    if (found == std::wstring_view::npos) return 0;
    start = found + 1;
  }
  // With no later dot, find gives npos; npos - start is an oversized length that substr clamps to
  // the rest of the string.
  const std::wstring_view digits = version.substr(start, version.find(L'.', start) - start);
  if (digits.empty() || digits.size() > 9) return 0;
  int build = 0;
  for (wchar_t c : digits) {
    if (c < L'0' || c > L'9') return 0;
    build = build * 10 + (c - L'0');
  }
  return build;
}

// Registry text can keep its terminating NULs, so they are trimmed first; a folder ending in a
// backslash, or one with no backslash at all, gives an empty version.
std::wstring version_of_folder(std::wstring_view folder) {
  while (!folder.empty() && folder.back() == L'\0') folder.remove_suffix(1);
  const std::size_t slash = folder.rfind(L'\\');
  if (slash == std::wstring_view::npos) return {};
  return std::wstring(folder.substr(slash + 1));
}

Result<RuntimeChoice> choose_runtime(const RuntimeSystem& system) {
  const std::wstring loader = join(system.program_folder, L"WebView2Loader.dll");
  // The loader only counts while use_loader is set, so once it has failed to load, a second search
  // goes on to the installed runtimes.
  if (system.use_loader && system.file_exists(loader))
    return RuntimeChoice{RuntimeChoice::Kind::Loader, loader, {}};

  // Kept as the error when neither registry view names a folder.
  std::string why = "the WebView2 runtime is not installed";
  bool rejected = false;
  // Machine-wide first: a usable machine install is returned before the per-user value is even
  // read.
  for (bool machine : {true, false}) {
    std::optional<std::wstring> folder = system.installed_folder(machine);
    if (!folder) continue;
    while (!folder->empty() && folder->back() == L'\0') folder->pop_back();
    const std::wstring version = version_of_folder(*folder);
    std::string reason;
    if (version.empty()) {
      reason = fmt::format("the WebView2 runtime folder \"{}\" names no version",
                           from_wide_lossy(*folder));
    } else if (runtime_build(version) < MIN_RUNTIME_BUILD) {
      reason = fmt::format("the WebView2 runtime {} is older than the required build {}",
                           from_wide_lossy(version), MIN_RUNTIME_BUILD);
    } else {
      // For folder F and arch x64 this gives F\EBWebView\x64\EmbeddedBrowserWebView.dll.
      const std::wstring dll =
          join(join(join(*folder, L"EBWebView"), system.arch), L"EmbeddedBrowserWebView.dll");
      if (system.file_exists(dll))
        return RuntimeChoice{RuntimeChoice::Kind::Installed, dll, version};
      reason = fmt::format("the WebView2 runtime {} has no {}", from_wide_lossy(version),
                           from_wide_lossy(dll));
    }
    // The first rejection says most: machine-wide is the usual install.
    if (!rejected) why = reason;
    rejected = true;
  }
  return fail(why);
}

// file_exists and installed_folder query the live file system and registry each time they are
// called; only program_folder is fixed here.
RuntimeSystem this_machine() {
  RuntimeSystem system;
  std::wstring program(MAX_PATH, L'\0');
  // GetModuleFileNameW returns the buffer size when it truncates, so that length means retry with
  // twice the room: a 300-character path gives 260 first, then 300 from a 520-character buffer. A
  // zero length leaves the folder empty.
  for (;;) {
    const DWORD length =
        GetModuleFileNameW(nullptr, program.data(), static_cast<DWORD>(program.size()));
    if (length == 0) {
      program.clear();
      break;
    }
    if (length < program.size()) {
      program.resize(length);
      break;
    }
    program.resize(program.size() * 2);
  }
  const std::size_t slash = program.rfind(L'\\');
  system.program_folder = slash == std::wstring::npos ? std::wstring() : program.substr(0, slash);
  system.file_exists = [](const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    // Directories don't count, so a folder with the DLL's name is not taken for it.
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
  };
  system.installed_folder = [](bool machine) -> std::optional<std::wstring> {
    HKEY key = nullptr;
    if (RegOpenKeyExW(machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER, kClientStateKey, 0,
                      KEY_READ | KEY_WOW64_32KEY, &key) != ERROR_SUCCESS) {
      return std::nullopt;
    }
    std::optional<std::wstring> value;
    DWORD type = 0;
    // The first query only reports the size in bytes; one extra character leaves room for a
    // terminator the stored value may lack.
    DWORD bytes = 0;
    if (RegQueryValueExW(key, L"EBWebView", nullptr, &type, nullptr, &bytes) == ERROR_SUCCESS &&
        type == REG_SZ) {
      std::wstring text(bytes / sizeof(wchar_t) + 1, L'\0');
      DWORD size = static_cast<DWORD>(text.size() * sizeof(wchar_t));
      if (RegQueryValueExW(key, L"EBWebView", nullptr, &type, reinterpret_cast<BYTE*>(text.data()),
                           &size) == ERROR_SUCCESS &&
          type == REG_SZ) {
        // The size is what the second read really wrote; it can still end in NULs, which
        // choose_runtime trims.
        text.resize(size / sizeof(wchar_t));
        value = std::move(text);
      }
    }
    RegCloseKey(key);
    return value;
  };
  return system;
}

// LOAD_WITH_ALTERED_SEARCH_PATH makes the DLL's own folder the first place its dependencies are
// looked for. The failure text carries the system's message for the error code.
Result<EnvironmentStarter> load_runtime(const RuntimeChoice& choice) {
  // Never freed: the environment and its threads run code of this DLL until the process ends.
  HMODULE module = LoadLibraryExW(choice.dll.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!module) {
    const DWORD code = GetLastError();
    return fail(
        fmt::format("cannot load {}: {}", from_wide_lossy(choice.dll), system_error_text(code)));
  }
  if (choice.kind == RuntimeChoice::Kind::Loader) {
    auto entry = reinterpret_cast<LoaderEntry>(reinterpret_cast<void*>(
        GetProcAddress(module, "CreateCoreWebView2EnvironmentWithOptions")));
    if (!entry)
      return fail(fmt::format("{} has no CreateCoreWebView2EnvironmentWithOptions",
                              from_wide_lossy(choice.dll)));
    // A null browser folder and null options leave both to the loader's defaults; only the user
    // data folder is passed.
    return EnvironmentStarter([entry](const std::wstring& user_data, auto* handler) {
      return entry(nullptr, user_data.c_str(), nullptr, handler);
    });
  }
  auto entry = reinterpret_cast<RuntimeEntry>(reinterpret_cast<void*>(
      GetProcAddress(module, "CreateWebViewEnvironmentWithOptionsInternal")));
  if (!entry) {
    return fail(fmt::format("{} has no CreateWebViewEnvironmentWithOptionsInternal",
                            from_wide_lossy(choice.dll)));
  }
  // The captured function pointer stays valid because the module is never freed.
  return EnvironmentStarter([entry](const std::wstring& user_data, auto* handler) {
    return entry(true, 0, user_data.c_str(), nullptr, handler);
  });
}

}  // namespace velto::shell::wv2
