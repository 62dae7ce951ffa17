/*
 * Supplies the real machine behind HostPlatform: the runtime loader with a fallback from loader to
 * installed runtime, the user-data folder under LOCALAPPDATA, a STATIC child window for notices,
 * thread timers for delayed tasks, memory streams for resource responses, and the default browser.
 * show_notice and place_notice share one Notice, so a label created by the first is the one the
 * second resizes. Delayed tasks wait in a process-wide map keyed by timer id until timer_fired
 * runs them.
 */
#include "shell/win32/webview2/webview2_platform.h"

#include <map>

#include <shellapi.h>
#include <shlwapi.h>

#include <fmt/format.h>

#include "base/wide_win32.h"
#include "shell/shell_log.h"

namespace velto::shell::wv2 {
namespace {

// Thread timers of the main thread: WM_TIMER with no window reaches the procedure below.
std::map<UINT_PTR, std::function<void()>>& timers() {
  static std::map<UINT_PTR, std::function<void()>> pending;
  return pending;
}

// Thread timers repeat until killed, so the timer is stopped first. The task is moved out and
// erased before it runs, so a task that schedules another timer can change the map without
// touching a live entry.
void CALLBACK timer_fired(HWND, UINT, UINT_PTR id, DWORD) {
  KillTimer(nullptr, id);
  auto found = timers().find(id);
  if (found == timers().end()) return;
  std::function<void()> task = std::move(found->second);
  timers().erase(found);
  task();
}

// CoInitializeEx succeeds again when the apartment already exists; only an apartment of the other
// kind is refused.
Result<EnvironmentStarter> load_this_runtime() {
  // WebView2 needs a single-threaded apartment on the thread that owns the window.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  if (com == RPC_E_CHANGED_MODE)
    return fail("COM on the main thread is not a single-threaded apartment");
  RuntimeSystem system = this_machine();
  Result<RuntimeChoice> choice = choose_runtime(system);
  if (!choice) return fail(choice.error());
  Result<EnvironmentStarter> started = load_runtime(*choice);
  // A working runtime, or a failure that did not come from the loader, is returned as it is.
  if (started || choice->kind != RuntimeChoice::Kind::Loader) return started;
  // A loader that does not work is no reason to skip an installed runtime.
  system.use_loader = false;
  choice = choose_runtime(system);
  // When both tries fail, the two errors are joined: a loader error "a" and a second error "b"
  // give "a; b".
  if (!choice) return fail(fmt::format("{}; {}", started.error(), choice.error()));
  return load_runtime(*choice);
}

struct Notice {
  HWND label = nullptr;
};

}  // namespace

HostPlatform this_machine_platform(const std::string& identifier) {
  HostPlatform platform;
  platform.load_runtime = load_this_runtime;
  platform.user_data_folder = [identifier]() -> std::optional<std::wstring> {
    // With no buffer the call returns the size the value needs, terminator included, so 0 or 1
    // means the variable is missing or empty.
    const DWORD needed = GetEnvironmentVariableW(L"LOCALAPPDATA", nullptr, 0);
    if (needed <= 1) return std::nullopt;
    std::wstring folder(needed, L'\0');
    const DWORD length = GetEnvironmentVariableW(L"LOCALAPPDATA", folder.data(), needed);
    // A length at or above the buffer size means the value did not fit, for example because it
    // grew between the two calls.
    if (length == 0 || length >= needed) return std::nullopt;
    folder.resize(length);
    if (folder.back() != L'\\') folder += L'\\';
    return folder + to_wide(identifier);
  };
  platform.log = [](const std::string& line) { shell_log(line); };
  platform.client_area = [](HWND parent) {
    RECT client{};
    GetClientRect(parent, &client);
    return client;
  };
  auto notice = std::make_shared<Notice>();
  platform.show_notice = [notice](HWND parent, const std::wstring& text) {
    // The label is created once and at zero size; later notices only change its text, and
    // place_notice gives it its size.
    if (!notice->label) {
      notice->label = CreateWindowExW(0, L"STATIC", text.c_str(),
                                      WS_CHILD | WS_VISIBLE | SS_CENTER | SS_CENTERIMAGE, 0, 0, 0,
                                      0, parent, nullptr, GetModuleHandleW(nullptr), nullptr);
      if (notice->label) {
        SendMessageW(notice->label, WM_SETFONT,
                     reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), TRUE);
      }
    } else {
      SetWindowTextW(notice->label, text.c_str());
    }
  };
  platform.place_notice = [notice](const RECT& client) {
    // The label is a child of the window, so it can be gone after the window is destroyed; a dead
    // handle is not moved.
    if (notice->label && IsWindow(notice->label)) {
      MoveWindow(notice->label, client.left, client.top, client.right - client.left,
                 client.bottom - client.top, TRUE);
    }
  };
  platform.after = [](std::chrono::milliseconds delay, std::function<void()> task) {
    const UINT_PTR id = SetTimer(nullptr, 0, static_cast<UINT>(delay.count()), timer_fired);
    // A zero id means SetTimer failed; the task is then not stored and never runs.
    if (id != 0) timers()[id] = std::move(task);
  };
  platform.make_stream = [](const std::string& bytes) {
    return ComPtr<IStream>::adopt(SHCreateMemStream(reinterpret_cast<const BYTE*>(bytes.data()),
                                                    static_cast<UINT>(bytes.size())));
  };
  platform.open_in_browser = [](const std::string& url) {
    ShellExecuteW(nullptr, L"open", to_wide(url).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  };
#ifdef NDEBUG
  platform.developer_build = false;
#else
  platform.developer_build = true;
#endif
  return platform;
}

}  // namespace velto::shell::wv2
