// The Win32 main window: sizes in logical pixels at the window's DPI, the close request that
// can be prevented, show/restore/hide, focus events, its title, icon and the cookie query.
#include <gtest/gtest.h>

#include <thread>

#include "shell/win32/main_window.h"
#include "win32_ui_fixture.h"

namespace velto::shell::win32 {
namespace {

// Must equal main_spec's title as UTF-16, because the window is found by its class and this title.
constexpr wchar_t kTitle[] = L"青禾笺 窗口测试";

// All the sizes here are logical pixels. The label "main" is what webview_by_label, webview_labels
// and the error texts use.
WebviewWindowSpec main_spec() {
  return WebviewWindowSpec{.label = "main",
                           .url = *net::Url::parse("http://127.0.0.1:9/"),
                           .title = "青禾笺 窗口测试",
                           .width = 1100,
                           .height = 800,
                           .min_width = 420,
                           .min_height = 600};
}

TEST(Win32WindowSize, LogicalPixelsScaleWithTheDpi) {
  const struct {
    double logical;
    UINT dpi;
    int device;
  } cases[] = {{1100, 96, 1100}, {800, 96, 800},   {1100, 120, 1375}, {800, 144, 1200},
               {420, 144, 630},  {600, 192, 1200}, {420, 168, 735},   {1100, 110, 1260}};
  for (const auto& c : cases)
    EXPECT_EQ(scale_for_dpi(c.logical, c.dpi), c.device) << c.logical << "@" << c.dpi;

  // The frame grows with the DPI too, and the client area stays what was asked.
  const SIZE at96 = window_size_for_client(1100, 800, WS_OVERLAPPEDWINDOW, 0, 96);
  // At 192 DPI the client size is doubled; the frame added around it must be positive and at least
  // as tall as the frame at 96.
  const SIZE at192 = window_size_for_client(2200, 1600, WS_OVERLAPPEDWINDOW, 0, 192);
  EXPECT_GT(at96.cx, 1100);
  EXPECT_GT(at96.cy, 800);
  EXPECT_GT(at192.cx - 2200, 0);
  EXPECT_GE(at192.cy - 1600, at96.cy - 800);
}

// Runs `body` inside set-up with the main window built; the app exits after it.
void with_main_window(const std::function<void(App&, const WebviewWindow&, HWND)>& body,
                      AppContext context = test::win32_ui_context()) {
  auto backend = std::make_shared<Win32Backend>();
  const int code = test::run_app(backend, std::move(context), [&](App& app) -> Status {
    Result<WebviewWindow> built = app.build_webview_window(main_spec());
    if (!built) return fail(built.error());
    // This process's own: the tests run side by side.
    HWND hwnd =
        test::wait_for_own_window(L"VeltoShellWindow", kTitle, std::chrono::milliseconds(0));
    EXPECT_NE(hwnd, nullptr);
    if (hwnd) body(app, *built, hwnd);
    // Exiting right after the body lets run_app return; the code 0 is checked once it has.
    app.exit(0);
    return {};
  });
  EXPECT_EQ(code, 0);
}

TEST(Win32MainWindow, ClientAreaAndMinimumAtTheWindowsDpiAndAfterADpiChange) {
  with_main_window([](App&, const WebviewWindow&, HWND hwnd) {
    const UINT dpi = GetDpiForWindow(hwnd);
    RECT client{};
    GetClientRect(hwnd, &client);
    // The client area is in device pixels: the spec's 1100×800 scaled by the DPI the window
    // actually has.
    EXPECT_EQ(client.right, scale_for_dpi(1100, dpi));
    EXPECT_EQ(client.bottom, scale_for_dpi(800, dpi));

    MINMAXINFO limits{};
    // Sent directly so the window's handler fills ptMinTrackSize. The expected value is the
    // 420×600 minimum, scaled and then grown by the frame.
    SendMessageW(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
    SIZE min = window_size_for_client(scale_for_dpi(420, dpi), scale_for_dpi(600, dpi),
                                      WS_OVERLAPPEDWINDOW, 0, dpi);
    EXPECT_EQ(limits.ptMinTrackSize.x, min.cx);
    EXPECT_EQ(limits.ptMinTrackSize.y, min.cy);

    // Moved to a monitor of 144 DPI: the suggested rectangle (within the minimum at that DPI
    // and the test display), and the minimum at that DPI.
    RECT suggested{10, 20, 10 + 1000, 20 + 960};
    // Both words of wParam carry the new DPI, and lParam points at the suggested rectangle, which
    // the window must adopt exactly.
    SendMessageW(hwnd, WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
    RECT now{};
    GetWindowRect(hwnd, &now);
    EXPECT_EQ(now.left, 10);
    EXPECT_EQ(now.top, 20);
    EXPECT_EQ(now.right - now.left, 1000);
    EXPECT_EQ(now.bottom - now.top, 960);
    limits = {};
    SendMessageW(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
    // 420 and 600 logical pixels at 144 DPI are 630 and 900.
    min = window_size_for_client(630, 900, WS_OVERLAPPEDWINDOW, 0, 144);
    EXPECT_EQ(limits.ptMinTrackSize.x, min.cx);
    EXPECT_EQ(limits.ptMinTrackSize.y, min.cy);
  });
}

TEST(Win32MainWindow, CloseRequestPreventedKeepsTheWindowOtherwiseItCloses) {
  with_main_window([](App& app, const WebviewWindow& main, HWND hwnd) {
    int requests = 0;
    bool prevent = true;
    // Counts every CloseRequested event; while `prevent` is true, the handler vetoes the close.
    main.window->on_window_event([&](const WindowEvent& event) {
      if (event.kind != WindowEvent::Kind::CloseRequested) return;
      ++requests;
      if (prevent) event.prevent_close();
    });
    SendMessageW(hwnd, WM_CLOSE, 0, 0);
    EXPECT_EQ(requests, 1);
    EXPECT_TRUE(IsWindow(hwnd));
    EXPECT_TRUE(app.webview_by_label("main"));

    prevent = false;
    SendMessageW(hwnd, WM_CLOSE, 0, 0);
    EXPECT_EQ(requests, 2);
    // Without the veto the HWND is destroyed and the label is unregistered, and later calls on the
    // window object fail with an error naming the label.
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_FALSE(app.webview_by_label("main"));
    Status shown = main.window->show();
    ASSERT_FALSE(shown);
    EXPECT_EQ(shown.error(), "window main is closed");
  });
}

TEST(Win32MainWindow, ShowRestoreFocusHideAndFocusEvents) {
  with_main_window([](App&, const WebviewWindow& main, HWND hwnd) {
    std::vector<bool> focus;
    main.window->on_window_event([&](const WindowEvent& event) {
      if (event.kind == WindowEvent::Kind::FocusChanged) focus.push_back(event.focused);
    });
    EXPECT_TRUE(IsWindowVisible(hwnd));
    EXPECT_TRUE(main.window->hide());
    EXPECT_FALSE(IsWindowVisible(hwnd));
    EXPECT_TRUE(main.window->show());
    EXPECT_TRUE(IsWindowVisible(hwnd));
    // Minimized through Win32 directly, so unminimize is checked against the system's own state.
    ShowWindow(hwnd, SW_MINIMIZE);
    EXPECT_TRUE(IsIconic(hwnd));
    EXPECT_TRUE(main.window->unminimize());
    EXPECT_FALSE(IsIconic(hwnd));
    EXPECT_TRUE(main.window->set_focus());

    focus.clear();
    // WA_INACTIVE must report unfocused; both WA_CLICKACTIVE and WA_ACTIVE must report focused.
    SendMessageW(hwnd, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 0), 0);
    SendMessageW(hwnd, WM_ACTIVATE, MAKEWPARAM(WA_CLICKACTIVE, 0), 0);
    SendMessageW(hwnd, WM_ACTIVATE, MAKEWPARAM(WA_ACTIVE, 0), 0);
    EXPECT_EQ(focus, (std::vector<bool>{false, true, true}));
  });
}

TEST(Win32MainWindow, TitleIconAndLabels) {
  AppContext context = test::win32_ui_context();
  // 16×16 pixels at four bytes each, used as the default icon for windows built without their own.
  context.default_window_icon = Image{std::vector<std::uint8_t>(16 * 16 * 4, 0xff), 16, 16};
  with_main_window(
      [](App& app, const WebviewWindow& main, HWND hwnd) {
        wchar_t title[64] = {};
        GetWindowTextW(hwnd, title, 64);
        EXPECT_EQ(std::wstring(title), kTitle);
        // A non-zero handle for both the big and the small icon shows that the context's default
        // icon was applied.
        EXPECT_NE(SendMessageW(hwnd, WM_GETICON, ICON_BIG, 0), 0);
        EXPECT_NE(SendMessageW(hwnd, WM_GETICON, ICON_SMALL, 0), 0);
        EXPECT_EQ(main.window->label(), "main");
        EXPECT_EQ(main.window->webview_labels(), std::vector<std::string>{"main"});
        std::optional<WebViewRef> view = app.webview_by_label("main");
        ASSERT_TRUE(view);
        EXPECT_EQ((*view)->window()->label(), "main");
        EXPECT_FALSE(app.build_webview_window(main_spec()));  // one window per label
      },
      context);
}

TEST(Win32MainWindow, CookieQueryWithoutWebContentFailsOnEveryThreadAndAfterTheLoop) {
  auto backend = std::make_shared<Win32Backend>();
  std::optional<WebViewRef> kept;
  std::string from_worker = "(not asked)";
  const net::Url url = *net::Url::parse("https://note.velto.work/");
  const int code = test::run_app(backend, test::win32_ui_context(), [&](App& app) -> Status {
    Result<WebviewWindow> built = app.build_webview_window(main_spec());
    if (!built) return fail(built.error());
    // Kept so the same web view can be queried again after run_app has returned.
    kept = built->webview;
    // The test context gives the web view no web content, so the query fails with an error naming
    // the label.
    Result<std::vector<Cookie>> here = built->webview->cookies_for_url(url);
    EXPECT_FALSE(here);
    if (!here) {
      EXPECT_EQ(here.error(), "web view main has no web content");
    }
    // The worker captures app and view by value and asks the main thread to exit only after its
    // own query, so the loop is still running while it asks.
    app.spawn([&, app, view = built->webview, url](std::stop_token) {
      Result<std::vector<Cookie>> cookies = view->cookies_for_url(url);
      from_worker = cookies ? "(cookies)" : cookies.error();
      EXPECT_TRUE(app.run_on_main_thread([app] { app.exit(0); }).has_value());
    });
    return {};
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(from_worker, "web view main has no web content");
  ASSERT_TRUE(kept);
  std::optional<Result<std::vector<Cookie>>> late;
  // After the loop has ended, the same query from another thread fails with a different error
  // text.
  std::thread([&] { late = (*kept)->cookies_for_url(url); }).join();
  ASSERT_FALSE(*late);
  EXPECT_EQ(late->error(), "event loop has ended");
}

}  // namespace
}  // namespace velto::shell::win32
