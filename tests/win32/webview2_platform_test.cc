// The web view on this machine's real Win32 parts where no WebView2 runtime is installed (the
// test machines): the reason is logged once and the window says what is missing.
#include "shell/win32/webview2/webview2_platform.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shell/shell_log.h"

namespace velto::shell::wv2 {
namespace {

// Runs only where no runtime is found and a window can be created, and skips otherwise. The host
// must log the reason once, put a STATIC notice with the needed text into the window, and resize
// that notice.
TEST(WebView2Platform, WithoutARuntimeTheWindowSaysWhatIsNeeded) {
  std::vector<std::string> lines;
  // Captures the shell log. The sink is cleared at the end so the lambda does not outlive lines.
  set_shell_log([&](std::string_view line) { lines.emplace_back(line); });
  HostPlatform platform = this_machine_platform("work.velto.note.desktop");
  if (platform.load_runtime()) GTEST_SKIP() << "a WebView2 runtime is installed here";
  // Drops anything logged while probing for the runtime, so only the host's line is counted.
  lines.clear();

  HWND window = CreateWindowExW(0, L"STATIC", L"main", WS_OVERLAPPEDWINDOW, 0, 0, 640, 480, nullptr,
                                nullptr, GetModuleHandleW(nullptr), nullptr);
  if (!window) GTEST_SKIP() << "no display for windows here";
  AppContext context;
  context.identifier = "work.velto.note.desktop";
  WebView2Host host(context, std::move(platform));
  ASSERT_TRUE(
      host.attach(window, {"main", *net::Url::parse("https://note.example/assistant"), "青禾笺"}));
  EXPECT_EQ(host.state(), WebView2Host::State::Failed);
  EXPECT_EQ(lines, std::vector<std::string>{
                       "web view unavailable: the WebView2 runtime is not installed"});

  // The notice is looked for as the first STATIC child of the parent.
  HWND notice = FindWindowExW(window, nullptr, L"STATIC", nullptr);
  ASSERT_NE(notice, nullptr);
  wchar_t text[512] = {};
  GetWindowTextW(notice, text, 512);
  EXPECT_STREQ(text, RUNTIME_NEEDED_TEXT);
  // After resize the notice must measure exactly 300x200.
  host.resize({0, 0, 300, 200});
  RECT placed{};
  GetWindowRect(notice, &placed);
  EXPECT_EQ(placed.right - placed.left, 300);
  EXPECT_EQ(placed.bottom - placed.top, 200);

  host.detach();
  DestroyWindow(window);
  set_shell_log({});
}

}  // namespace
}  // namespace velto::shell::wv2
