/*
 * Keeps one running process per identifier. start creates a named mutex; the process that created
 * it keeps it and opens a hidden top-level window whose class and title derive from the
 * identifier, and a WM_COPYDATA arriving there is split and handed to the callback as arguments
 * and working directory. A process that finds the mutex already there looks for that window, sends
 * its own working directory and arguments, and exits with 0. stop undoes start in reverse and runs
 * on start's failure paths and in the destructor.
 */
#include "shell/win32/single_instance.h"

#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <string_view>

#include <fmt/format.h>

#include "base/text.h"
#include "base/wide_win32.h"

namespace velto::shell::win32 {
namespace {

// Copy-data ids: the working directory and then each argument, NUL-separated; the older form
// with "|" separators that ends at the first NUL. Texts travel as UTF-8.
constexpr ULONG_PTR kHandOverNul = 1543;
constexpr ULONG_PTR kHandOverBar = 1542;
// Up to 40 looks with 25 ms between them: 39 pauses, about 975 ms, for an instance that may not
// yet have created its window.
constexpr int kFindAttempts = 40;
constexpr std::chrono::milliseconds kFindInterval{25};
// A hand-over waits at most 10 s for the instance to answer.
constexpr UINT kSendTimeoutMs = 10'000;

using Callback = std::function<void(std::vector<std::string>, std::string)>;

// Always returns at least one field: empty data gives one empty string, and "a|b|" gives "a", "b"
// and "". Invalid UTF-8 is decoded lossily.
std::vector<std::string> split(std::string_view data, char separator) {
  std::vector<std::string> fields;
  for (;;) {
    const std::size_t at = data.find(separator);
    fields.push_back(decode_utf8_lossy(data.substr(0, at)));
    if (at == std::string_view::npos) return fields;
    data.remove_prefix(at + 1);
  }
}

// The hand-over's fields, or nothing for an id this program does not handle.
std::optional<std::vector<std::string>> hand_over_fields(const COPYDATASTRUCT& message) {
  // A null lpData is read as empty, giving one empty field.
  const std::string_view data(static_cast<const char*>(message.lpData),
                              message.lpData != nullptr ? message.cbData : 0);
  if (message.dwData == kHandOverNul) return split(data, '\0');
  // The bar form ignores everything from the first NUL on.
  if (message.dwData == kHandOverBar) return split(data.substr(0, data.find('\0')), '|');
  return std::nullopt;
}

std::vector<std::string> own_arguments() {
  std::vector<std::string> args;
  int count = 0;
  // argv[0] is the program itself, so the instance receives it as the first argument.
  wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (argv == nullptr) return args;
  for (int i = 0; i < count; ++i) args.push_back(from_wide_lossy(argv[i]));
  ::LocalFree(argv);
  return args;
}

std::string working_directory() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    // When the buffer is too small the call returns the size needed including the NUL, and the
    // loop resizes and asks again; 0 is a failure and yields an empty text.
    const DWORD length = ::GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data());
    if (length == 0) return {};
    if (length < buffer.size()) return from_wide_lossy(std::wstring_view(buffer.data(), length));
    buffer.resize(length);
  }
}

// Finds the running instance's window, lets it take the foreground, hands over and ends this
// process with 0, whether or not the hand-over arrived.
[[noreturn]] void hand_over_and_exit(const std::string& identifier) {
  HWND window = find_instance_window(identifier, [](std::chrono::milliseconds pause) {
    ::Sleep(static_cast<DWORD>(pause.count()));
  });
  if (window != nullptr) {
    DWORD process = 0;
    // The sending process grants this so the instance may bring its own window forward after the
    // hand-over.
    if (::GetWindowThreadProcessId(window, &process) != 0) ::AllowSetForegroundWindow(process);
    // The layout is the working directory, then a NUL and an argument for each argument, with no
    // trailing NUL; cbData covers exactly these bytes.
    std::string data = working_directory();
    for (const std::string& arg : own_arguments()) {
      data.push_back('\0');
      data += arg;
    }
    COPYDATASTRUCT message{};
    message.dwData = kHandOverNul;
    message.cbData = static_cast<DWORD>(data.size());
    message.lpData = data.data();
    DWORD_PTR result = 0;
    ::SendMessageTimeoutW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&message), SMTO_NORMAL,
                          kSendTimeoutMs, &result);
  }
  // _Exit skips destructors and atexit handlers; start has already closed this process's mutex
  // handle.
  std::_Exit(0);
}

}  // namespace

HWND find_instance_window(const std::string& identifier,
                          const std::function<void(std::chrono::milliseconds)>& pause) {
  const std::wstring window_class = to_wide(identifier + "-sic");
  const std::wstring title = to_wide(identifier + "-siw");
  HWND window = nullptr;
  // pause runs only between looks, so a window found at once costs no wait.
  for (int attempt = 0; attempt < kFindAttempts && window == nullptr; ++attempt) {
    if (attempt > 0) pause(kFindInterval);
    window = ::FindWindowW(window_class.c_str(), title.c_str());
  }
  return window;
}

struct SingleInstance::State {
  HANDLE mutex = nullptr;
  HWND window = nullptr;
  std::wstring window_class;
  Callback callback;

  static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    // lpCreateParams is state_.get() from start; storing it here, before WM_CREATE, makes it
    // available to every later message. The message still falls through to DefWindowProcW so
    // creation goes on.
    if (message == WM_NCCREATE) {
      const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
      ::SetWindowLongPtrW(window, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    } else if (message == WM_COPYDATA) {
      auto* state = reinterpret_cast<State*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
      const auto* copy = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
      if (state == nullptr || copy == nullptr) return FALSE;
      std::optional<std::vector<std::string>> fields = hand_over_fields(*copy);
      if (!fields) return FALSE;
      // split always yields a field, so front() exists even for empty data.
      std::string cwd = std::move(fields->front());
      fields->erase(fields->begin());
      if (state->callback) state->callback(std::move(*fields), std::move(cwd));
      return TRUE;
    }
    return ::DefWindowProcW(window, message, wparam, lparam);
  }
};

SingleInstance::SingleInstance() : state_(std::make_unique<State>()) {}

SingleInstance::~SingleInstance() { stop(); }

Status SingleInstance::start(const std::string& identifier, Callback on_second_start) {
  const std::wstring mutex_name = to_wide(identifier + "-sim");
  // Asked for as owned; ERROR_ALREADY_EXISTS after a success means another process created it
  // first, and this handle then does not own it.
  HANDLE mutex = ::CreateMutexW(nullptr, TRUE, mutex_name.c_str());
  if (mutex == nullptr) {
    return fail(fmt::format("single instance mutex: {}", system_error_text(::GetLastError())));
  }
  if (::GetLastError() == ERROR_ALREADY_EXISTS) {
    ::CloseHandle(mutex);
    hand_over_and_exit(identifier);
  }
  // The mutex is stored before the window steps, so stop on their failure releases it.
  state_->mutex = mutex;
  state_->callback = std::move(on_second_start);
  state_->window_class = to_wide(identifier + "-sic");

  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof(window_class);
  window_class.lpfnWndProc = &State::window_proc;
  window_class.hInstance = ::GetModuleHandleW(nullptr);
  window_class.lpszClassName = state_->window_class.c_str();
  if (::RegisterClassExW(&window_class) == 0) {
    const DWORD error = ::GetLastError();
    stop();
    return fail(fmt::format("single instance window class: {}", system_error_text(error)));
  }
  // A top-level window that is never shown: Windows' FindWindowW does not find message-only
  // windows, and builds of the program look for this one by class and title.
  const std::wstring title = to_wide(identifier + "-siw");
  state_->window =
      ::CreateWindowExW(WS_EX_TOOLWINDOW, state_->window_class.c_str(), title.c_str(), WS_POPUP, 0,
                        0, 0, 0, nullptr, nullptr, window_class.hInstance, state_.get());
  if (state_->window == nullptr) {
    const DWORD error = ::GetLastError();
    stop();
    return fail(fmt::format("single instance window: {}", system_error_text(error)));
  }
  return {};
}

// Destroys the window before unregistering its class, since a class that still has windows cannot
// be unregistered; every field is reset, so a second call does nothing.
void SingleInstance::stop() {
  if (!state_) return;
  if (state_->window != nullptr) {
    ::DestroyWindow(state_->window);
    state_->window = nullptr;
  }
  if (!state_->window_class.empty()) {
    ::UnregisterClassW(state_->window_class.c_str(), ::GetModuleHandleW(nullptr));
    state_->window_class.clear();
  }
  if (state_->mutex != nullptr) {
    ::ReleaseMutex(state_->mutex);
    ::CloseHandle(state_->mutex);
    state_->mutex = nullptr;
  }
  state_->callback = nullptr;
}

}  // namespace velto::shell::win32
