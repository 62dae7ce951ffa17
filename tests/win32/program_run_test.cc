// The built program under Wine: closing its window hides it to the tray, and "退出" from the
// tray menu (opened by a right-button release) ends it with exit code 0, both in its log.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "base/utf16.h"
#include "base/wide_win32.h"
#include "fixtures/temp_folder.h"
#include "shell/win32/notify_icons.h"
#include "win32_ui_fixture.h"

namespace velto::shell::win32 {
namespace {

struct ProcessWindow {
  DWORD process;
  const wchar_t* cls;
  bool visible_only;
  HWND found = nullptr;
};

BOOL CALLBACK match_process_window(HWND hwnd, LPARAM data) {
  auto* query = reinterpret_cast<ProcessWindow*>(data);
  DWORD process = 0;
  GetWindowThreadProcessId(hwnd, &process);
  wchar_t cls[64] = {};
  GetClassNameW(hwnd, cls, 64);
  if (process != query->process || std::wstring_view(cls) != query->cls) return TRUE;
  if (query->visible_only && !IsWindowVisible(hwnd)) return TRUE;
  query->found = hwnd;
  return FALSE;
}

// A top-level window of another process, waited for as it appears.
HWND wait_for_process_window(DWORD process, const wchar_t* cls, bool visible_only) {
  const auto deadline = std::chrono::steady_clock::now() + test::kWait;
  for (;;) {
    ProcessWindow query{process, cls, visible_only};
    EnumWindows(match_process_window, reinterpret_cast<LPARAM>(&query));
    if (query.found || std::chrono::steady_clock::now() >= deadline) return query.found;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  }
}

bool wait_until(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + test::kWait;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  }
  return true;
}

TEST(ProgramRun, CloseHidesToTrayAndQuitFromTheTrayMenuEndsWithZero) {
  const test::TempFolder folder("win32-run 青禾");
  const std::filesystem::path& home = folder.path();
  // Marked as past its first run, so the program leaves the user's Run key alone: an entry
  // left there would start the program at the next Wine session's logon.
  const std::filesystem::path data = home / "roaming" / "velto-note-desktop";
  std::filesystem::create_directories(data);
  std::ofstream(data / "autostart-initialized").flush();
  ASSERT_TRUE(std::filesystem::exists(data / "autostart-initialized"));
  // Inherited by the program: its data folders and a start page nobody serves.
  SetEnvironmentVariableW(L"APPDATA", (home / "roaming").c_str());
  SetEnvironmentVariableW(L"LOCALAPPDATA", (home / "local").c_str());
  SetEnvironmentVariableW(L"VELTO_NOTE_DESKTOP_URL", L"http://127.0.0.1:9/");

  const std::filesystem::path program = path_from_utf8(VELTO_PROGRAM_EXE);
  std::wstring line = L"\"" + program.native() + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  ASSERT_TRUE(CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                             home.c_str(), &startup, &process))
      << system_error_text(GetLastError());
  CloseHandle(process.hThread);

  HWND main = wait_for_process_window(process.dwProcessId, L"VeltoShellWindow", true);
  HWND tray = wait_for_process_window(process.dwProcessId, L"VeltoShellTray", false);
  EXPECT_NE(main, nullptr);
  EXPECT_NE(tray, nullptr);
  if (main && tray) {
    PostMessageW(main, WM_CLOSE, 0, 0);
    EXPECT_TRUE(wait_until([&] { return !IsWindowVisible(main); }));
    EXPECT_TRUE(IsWindow(main));  // hidden, not closed

    // The program's only icon; its menu's last entry is "退出", reached by one key up.
    PostMessageW(tray, NotifyIcons::kCallbackMessage, 1, WM_RBUTTONUP);
    HWND popup = wait_for_process_window(process.dwProcessId, L"#32768", true);
    EXPECT_NE(popup, nullptr);
    if (popup) {
      for (WPARAM key : {VK_UP, VK_RETURN}) {
        PostMessageW(popup, WM_KEYDOWN, key, 0);
        PostMessageW(popup, WM_KEYUP, key, 0);
      }
    }
  }
  DWORD code = 1234;
  if (WaitForSingleObject(process.hProcess, 30000) == WAIT_OBJECT_0) {
    GetExitCodeProcess(process.hProcess, &code);
  } else {
    TerminateProcess(process.hProcess, 99);
  }
  CloseHandle(process.hProcess);
  EXPECT_EQ(code, 0u);

  std::ifstream log(home / "roaming" / "velto-note-desktop" / "logs" / "desktop.log");
  const std::string text{std::istreambuf_iterator<char>(log), std::istreambuf_iterator<char>()};
  const std::size_t hidden = text.find("window hidden to tray");
  const std::size_t quit = text.find("quit from tray");
  EXPECT_NE(hidden, std::string::npos) << text;
  EXPECT_NE(quit, std::string::npos) << text;
  EXPECT_LT(hidden, quit);
}

}  // namespace
}  // namespace velto::shell::win32
