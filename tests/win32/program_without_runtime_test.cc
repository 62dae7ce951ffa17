// The real Windows program on a machine without the WebView2 runtime (Wine): it starts, logs
// why there is no web view, says so in the main window, goes on with the tray, updater and
// poller, and a second start hands over and ends with 0.
#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/wide_win32.h"
#include "fixtures/temp_folder.h"
#include "shell/win32/webview2/webview2_host.h"

namespace velto::shell::wv2 {
namespace {

constexpr auto kWait = std::chrono::seconds(60);
constexpr const wchar_t* kRunKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

std::wstring program_path() { return to_wide(VELTO_PROGRAM_FILE); }

// The values of the user's Run key, so the test can take back what the program's first run adds.
std::map<std::wstring, std::wstring> run_values() {
  std::map<std::wstring, std::wstring> values;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kRunKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return values;
  for (DWORD i = 0;; ++i) {
    wchar_t name[512];
    DWORD name_size = 512;
    wchar_t data[2048] = {};
    DWORD data_size = sizeof data - sizeof(wchar_t);
    if (RegEnumValueW(key, i, name, &name_size, nullptr, nullptr, reinterpret_cast<BYTE*>(data),
                      &data_size) != ERROR_SUCCESS) {
      break;
    }
    values[name] = data;
  }
  RegCloseKey(key);
  return values;
}

// A child process of the program whose standard error (the log's echo) the test reads.
class Program {
 public:
  explicit Program(const std::wstring& environment) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE write_end = nullptr;
    EXPECT_TRUE(CreatePipe(&read_end_, &write_end, &inherit, 0));
    SetHandleInformation(read_end_, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdError = write_end;
    startup.hStdOutput = write_end;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    std::wstring command = L"\"" + program_path() + L"\"";
    started_ =
        CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
                       const_cast<wchar_t*>(environment.c_str()), nullptr, &startup, &info_);
    CloseHandle(write_end);
    reader_ = std::thread([this] { read(); });
  }
  ~Program() {
    if (started_) {
      if (WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT)
        TerminateProcess(info_.hProcess, 1);
      WaitForSingleObject(info_.hProcess, INFINITE);
      CloseHandle(info_.hThread);
      CloseHandle(info_.hProcess);
    }
    reader_.join();
    CloseHandle(read_end_);
  }
  bool started() const { return started_; }

  // Waits until the output holds `text`; the output so far either way.
  bool wait_for(const std::string& text) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kWait, [&] {
      return output_.find(text) != std::string::npos || ended_;
    }) && output_.find(text) != std::string::npos;
  }
  std::string output() {
    std::lock_guard lock(mutex_);
    return output_;
  }
  // The exit code once the process has ended within the wait, else nothing.
  std::optional<DWORD> exit_code() {
    if (WaitForSingleObject(info_.hProcess, static_cast<DWORD>(kWait.count() * 1000)) !=
        WAIT_OBJECT_0)
      return {};
    DWORD code = 0;
    GetExitCodeProcess(info_.hProcess, &code);
    return code;
  }
  DWORD process_id() const { return info_.dwProcessId; }
  bool running() const { return WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT; }

 private:
  void read() {
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(read_end_, buffer, sizeof buffer, &got, nullptr) && got > 0) {
      std::lock_guard lock(mutex_);
      output_.append(buffer, got);
      changed_.notify_all();
    }
    std::lock_guard lock(mutex_);
    ended_ = true;
    changed_.notify_all();
  }

  HANDLE read_end_ = nullptr;
  PROCESS_INFORMATION info_{};
  bool started_ = false;
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string output_;
  bool ended_ = false;
};

struct WindowSearch {
  DWORD process_id;
  HWND found = nullptr;
};

// The program's visible top-level window that holds a static text (the notice).
HWND main_window_of(DWORD process_id) {
  WindowSearch search{process_id};
  EnumWindows(
      [](HWND window, LPARAM data) -> BOOL {
        auto* s = reinterpret_cast<WindowSearch*>(data);
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        if (owner != s->process_id || !FindWindowExW(window, nullptr, L"STATIC", nullptr))
          return TRUE;
        s->found = window;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

std::wstring window_text(HWND window) {
  wchar_t text[1024] = {};
  GetWindowTextW(window, text, 1024);
  return text;
}

// Waits, pumping this thread's messages, until `window` of process `pid` is shown.
HWND g_watched = nullptr;
bool g_shown = false;
void CALLBACK on_show(HWINEVENTHOOK, DWORD, HWND window, LONG object, LONG, DWORD, DWORD) {
  if (window == g_watched && object == OBJID_WINDOW) g_shown = true;
}

class ShowWatch {
 public:
  ShowWatch(HWND window, DWORD pid) {
    g_watched = window;
    g_shown = false;
    hook_ = SetWinEventHook(EVENT_OBJECT_SHOW, EVENT_OBJECT_SHOW, nullptr, on_show, pid, 0,
                            WINEVENT_OUTOFCONTEXT);
  }
  ~ShowWatch() {
    if (hook_) UnhookWinEvent(hook_);
  }
  bool hooked() const { return hook_ != nullptr; }
  bool wait() {
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    while (!g_shown && !IsWindowVisible(g_watched)) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(left.count()), QS_ALLINPUT);
      MSG message;
      while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    }
    return true;
  }

 private:
  HWINEVENTHOOK hook_ = nullptr;
};

class ProgramWithoutRuntime : public ::testing::Test {
 protected:
  void SetUp() override {
    // The program makes windows, so it needs a display (Xvfb in CI).
    HWND probe = CreateWindowExW(0, L"STATIC", L"", WS_OVERLAPPEDWINDOW, 0, 0, 10, 10, nullptr,
                                 nullptr, nullptr, nullptr);
    if (!probe) GTEST_SKIP() << "no display for windows here";
    DestroyWindow(probe);
    folder_ = temp_.emplace("wv2").path();
    // Marked as past its first run, so the program leaves the Run key alone.
    std::filesystem::create_directories(folder_ / "roaming" / "velto-note-desktop");
    std::FILE* marker = _wfopen(
        (folder_ / "roaming" / "velto-note-desktop" / "autostart-initialized").c_str(), L"w");
    ASSERT_NE(marker, nullptr);
    std::fclose(marker);
    std::filesystem::create_directories(folder_ / "local");
    run_before_ = run_values();

    // This process's environment with the per-user folders and the web application moved.
    const std::map<std::wstring, std::wstring> overrides = {
        {L"APPDATA", (folder_ / "roaming").wstring()},
        {L"LOCALAPPDATA", (folder_ / "local").wstring()},
        {L"VELTO_NOTE_DESKTOP_URL", L"http://127.0.0.1:9"},
    };
    wchar_t* block = GetEnvironmentStringsW();
    for (const wchar_t* at = block; *at; at += wcslen(at) + 1) {
      std::wstring entry(at);
      const std::size_t equals = entry.find(L'=', 1);
      if (equals != std::wstring::npos && overrides.contains(entry.substr(0, equals))) continue;
      environment_ += entry;
      environment_ += L'\0';
    }
    FreeEnvironmentStringsW(block);
    for (const auto& [name, value] : overrides) {
      environment_ += name + L"=" + value;
      environment_ += L'\0';
    }
    environment_ += L'\0';
  }

  void TearDown() override {
    // Should the program still have registered itself, take it back: left there, the next Wine
    // session would start the program at logon and every later first start would hand over.
    const std::map<std::wstring, std::wstring> now = run_values();
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kRunKey, 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
      for (const auto& [name, data] : now) {
        if (!run_before_.contains(name) && data.find(L"velto-note-desktop") != std::wstring::npos) {
          RegDeleteValueW(key, name.c_str());
        }
      }
      RegCloseKey(key);
    }
  }

  std::optional<test::TempFolder> temp_;
  std::filesystem::path folder_;
  std::wstring environment_;
  std::map<std::wstring, std::wstring> run_before_;
};

TEST_F(ProgramWithoutRuntime, StartsSaysWhatIsMissingAndHandsOverASecondStart) {
  Program first(environment_);
  ASSERT_TRUE(first.started());
  ASSERT_TRUE(first.wait_for("desktop shell ready"))
      << "exit code " << first.exit_code().value_or(STILL_ACTIVE) << ", output:\n"
      << first.output();
  const std::string log = first.output();
  const std::string reason = "web view unavailable: the WebView2 runtime is not installed";
  ASSERT_NE(log.find(reason), std::string::npos) << log;
  EXPECT_EQ(log.find(reason), log.rfind(reason)) << "logged more than once:\n" << log;
  // The updater made its decision after the web view failed: set-up went on past it.
  EXPECT_NE(log.find("update: "), std::string::npos) << log;

  HWND window = main_window_of(first.process_id());
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window_text(window), L"青禾笺");
  EXPECT_EQ(window_text(FindWindowExW(window, nullptr, L"STATIC", nullptr)), RUNTIME_NEEDED_TEXT);
  // The tray's own window is there: set-up built the tray although the web view failed.
  HWND tray = nullptr;
  while ((tray = FindWindowExW(nullptr, tray, L"VeltoShellTray", nullptr))) {
    DWORD owner = 0;
    GetWindowThreadProcessId(tray, &owner);
    if (owner == first.process_id()) break;
  }
  EXPECT_NE(tray, nullptr);

  // A second start reaches the running instance, which shows its hidden window, and ends with 0.
  ShowWindow(window, SW_HIDE);
  ASSERT_FALSE(IsWindowVisible(window));
  ShowWatch watch(window, first.process_id());
  ASSERT_TRUE(watch.hooked());
  Program second(environment_);
  ASSERT_TRUE(second.started());
  EXPECT_EQ(second.exit_code(), std::optional<DWORD>(0)) << second.output();
  EXPECT_TRUE(watch.wait()) << "the running instance did not show its window";
  EXPECT_EQ(second.output().find(reason), std::string::npos) << second.output();
  EXPECT_TRUE(first.running());
}

}  // namespace
}  // namespace velto::shell::wv2
