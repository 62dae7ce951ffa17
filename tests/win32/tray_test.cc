// The Win32 tray: the menu opened by the button-release callback with its texts, marks and
// disabled entries; the icon's events; the icon back after "TaskbarCreated"; balloons.
#include <windows.h>

#include <shellapi.h>

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "base/wide_win32.h"
#include "shell/win32/notify_icons.h"
#include "win32_ui_fixture.h"

namespace velto::shell {
// Found by the comparisons of event lists below.
bool operator==(const TrayIconEvent& a, const TrayIconEvent& b) {
  return a.kind == b.kind && a.button == b.button && a.state == b.state;
}
}  // namespace velto::shell

namespace velto::shell::win32 {
namespace {

struct Recorded {
  std::vector<TrayIconEvent> icon;
  std::vector<std::string> menu;
};

// The tray of these tests: five entries (a check, a disabled one, a separator), recording.
struct TestTray {
  MenuItemRef autostart;
  UINT number = 0;
  HWND window = nullptr;
};

TestTray build_test_tray(App& app, Win32Backend& backend, Recorded& recorded) {
  TestTray tray;
  MenuRef menu = *app.menu();
  tray.autostart = *app.check_menu_item("autostart", "开机自启动", true, true);
  for (const MenuItemRef& item : {*app.menu_item("open", "打开青禾笺 & more", true), tray.autostart,
                                  *app.menu_item("version", "版本 0.0.101", false),
                                  *app.separator(), *app.menu_item("quit", "退出", true)}) {
    EXPECT_TRUE(menu->append(item));
  }
  TraySpec spec;
  spec.id = "main";
  spec.icon = Image{std::vector<std::uint8_t>(16 * 16 * 4, 0x80), 16, 16};
  spec.tooltip = "青禾笺 0.0.101";
  spec.menu = menu;
  spec.on_menu_event = [&recorded](const App&, const MenuEvent& event) {
    recorded.menu.push_back(event.id);
  };
  spec.on_icon_event = [&recorded](const App&, const TrayIconEvent& event) {
    recorded.icon.push_back(event);
  };
  EXPECT_TRUE(app.build_tray(std::move(spec)));
  tray.number = *backend.notify_icons().number_of("main");
  tray.window = backend.notify_icons().window();
  return tray;
}

// What a helper thread saw of the popup menu before it acted on it.
struct SeenItem {
  std::string text;
  UINT state;
};

// Opens the menu through the callback as the notification area would send it; a helper thread
// reads the popup and then sends it `keys` (VK codes) to choose or dismiss.
std::vector<SeenItem> open_menu_and_press(const TestTray& tray, UINT mouse_message,
                                          std::vector<WPARAM> keys) {
  std::vector<SeenItem> seen;
  std::atomic<bool> found{false};
  std::thread helper([&] {
    HWND popup = test::wait_for_own_window(L"#32768", nullptr);
    if (!popup) return;
    found = true;
    auto menu = reinterpret_cast<HMENU>(SendMessageW(popup, MN_GETHMENU, 0, 0));
    for (int i = 0; menu && i < GetMenuItemCount(menu); ++i) {
      wchar_t text[128] = {};
      GetMenuStringW(menu, static_cast<UINT>(i), text, 128, MF_BYPOSITION);
      seen.push_back(
          {from_wide_lossy(text), GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION)});
    }
    for (WPARAM key : keys) {
      PostMessageW(popup, WM_KEYDOWN, key, 0);
      PostMessageW(popup, WM_KEYUP, key, 0);
    }
  });
  // Returns once the menu has closed: it runs modally inside the callback.
  SendMessageW(tray.window, NotifyIcons::kCallbackMessage, tray.number, mouse_message);
  helper.join();
  EXPECT_TRUE(found) << "no menu opened";
  return seen;
}

void run_with_tray(
    const std::function<void(App&, Win32Backend&, const TestTray&, Recorded&)>& body) {
  auto backend = std::make_shared<Win32Backend>();
  Recorded recorded;
  const int code = test::run_app(backend, test::win32_ui_context(), [&](App& app) -> Status {
    TestTray tray = build_test_tray(app, *backend, recorded);
    body(app, *backend, tray, recorded);
    app.exit(0);
    return {};
  });
  EXPECT_EQ(code, 0);
}

TEST(Win32Tray, LeftReleaseGivesTheClickThenTheMenuWhoseCheckEntryIsChosen) {
  run_with_tray([](App&, Win32Backend&, const TestTray& tray, Recorded& recorded) {
    // Down twice: the first selectable entry, then the check entry; Enter chooses it.
    const std::vector<SeenItem> seen =
        open_menu_and_press(tray, WM_LBUTTONUP, {VK_DOWN, VK_DOWN, VK_RETURN});
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_EQ(seen[0].text, "打开青禾笺 && more");  // "&" shown as written, not a mnemonic
    EXPECT_EQ(seen[1].text, "开机自启动");
    EXPECT_TRUE(seen[1].state & MF_CHECKED);
    EXPECT_FALSE(seen[1].state & MF_GRAYED);
    EXPECT_EQ(seen[2].text, "版本 0.0.101");
    EXPECT_TRUE(seen[2].state & MF_GRAYED);
    EXPECT_TRUE(seen[3].state & MF_SEPARATOR);
    EXPECT_EQ(seen[4].text, "退出");
    EXPECT_FALSE(seen[4].state & (MF_GRAYED | MF_CHECKED));

    EXPECT_EQ(recorded.icon,
              (std::vector<TrayIconEvent>{
                  {TrayIconEvent::Kind::Click, MouseButton::Left, ButtonState::Released}}));
    EXPECT_EQ(recorded.menu, std::vector<std::string>{"autostart"});
    EXPECT_FALSE(tray.autostart->checked());  // the click turned the mark over

    // The next opening shows the entry as it is now.
    recorded = {};
    const std::vector<SeenItem> again = open_menu_and_press(tray, WM_RBUTTONUP, {VK_ESCAPE});
    ASSERT_EQ(again.size(), 5u);
    EXPECT_FALSE(again[1].state & MF_CHECKED);
    EXPECT_TRUE(recorded.menu.empty());  // dismissed: no menu event
    EXPECT_EQ(recorded.icon,
              (std::vector<TrayIconEvent>{
                  {TrayIconEvent::Kind::Click, MouseButton::Right, ButtonState::Released}}));
  });
}

TEST(Win32Tray, EveryMouseMessageBecomesItsEventAndOnlyReleasesOfLeftAndRightOpenTheMenu) {
  run_with_tray([](App&, Win32Backend&, const TestTray& tray, Recorded& recorded) {
    using K = TrayIconEvent::Kind;
    const struct {
      UINT message;
      TrayIconEvent event;
    } cases[] = {
        {WM_LBUTTONDOWN, {K::Click, MouseButton::Left, ButtonState::Pressed}},
        {WM_LBUTTONDBLCLK, {K::DoubleClick, MouseButton::Left, ButtonState::Pressed}},
        {WM_RBUTTONDOWN, {K::Click, MouseButton::Right, ButtonState::Pressed}},
        {WM_RBUTTONDBLCLK, {K::DoubleClick, MouseButton::Right, ButtonState::Pressed}},
        {WM_MBUTTONDOWN, {K::Click, MouseButton::Middle, ButtonState::Pressed}},
        {WM_MBUTTONUP, {K::Click, MouseButton::Middle, ButtonState::Released}},
        {WM_MBUTTONDBLCLK, {K::DoubleClick, MouseButton::Middle, ButtonState::Pressed}},
    };
    for (const auto& c : cases) {
      recorded.icon.clear();
      // None of these opens a menu, so the call comes straight back.
      SendMessageW(tray.window, NotifyIcons::kCallbackMessage, tray.number, c.message);
      EXPECT_EQ(recorded.icon, std::vector<TrayIconEvent>{c.event}) << c.message;
    }
    EXPECT_EQ(test::wait_for_own_window(L"#32768", nullptr, std::chrono::milliseconds(0)), nullptr);
    EXPECT_TRUE(recorded.menu.empty());

    // The pointer: enter once, move each time, leave once it is gone from the icon.
    recorded.icon.clear();
    SetCursorPos(5, 5);
    SendMessageW(tray.window, NotifyIcons::kCallbackMessage, tray.number, WM_MOUSEMOVE);
    SendMessageW(tray.window, NotifyIcons::kCallbackMessage, tray.number, WM_MOUSEMOVE);
    EXPECT_EQ(recorded.icon.size(), 3u);
    SetCursorPos(900, 700);
    EXPECT_TRUE(test::pump_until([&] { return recorded.icon.size() == 4; }));
    const TrayIconEvent enter{K::Enter, MouseButton::Left, ButtonState::Released};
    const TrayIconEvent move{K::Move, MouseButton::Left, ButtonState::Released};
    const TrayIconEvent leave{K::Leave, MouseButton::Left, ButtonState::Released};
    ASSERT_EQ(recorded.icon.size(), 4u);
    EXPECT_EQ(recorded.icon[0].kind, enter.kind);
    EXPECT_EQ(recorded.icon[1].kind, move.kind);
    EXPECT_EQ(recorded.icon[2].kind, move.kind);
    EXPECT_EQ(recorded.icon[3].kind, leave.kind);
  });
}

TEST(Win32Tray, IconComesBackWhenTheNotificationAreaIsRecreated) {
  run_with_tray([](App& app, Win32Backend&, const TestTray& tray, Recorded&) {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof(data);
    data.hWnd = tray.window;
    data.uID = tray.number;
    // As after an Explorer restart: the notification area no longer knows the icon.
    ASSERT_TRUE(Shell_NotifyIconW(NIM_DELETE, &data));
    data.uFlags = NIF_TIP;
    ASSERT_FALSE(Shell_NotifyIconW(NIM_MODIFY, &data));
    SendMessageW(tray.window, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
    EXPECT_TRUE(Shell_NotifyIconW(NIM_MODIFY, &data));
    EXPECT_TRUE(app.tray_by_id("main"));
  });
}

std::string repeated(std::string_view text, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += text;
  return out;
}

// A balloon's title holds 63 UTF-16 units and its text 255, each with a NUL after them; the
// inbox notifier allows titles of 80 characters and "…". A text that does not fit is cut at a
// character boundary and marked, as the notifier marks its own cuts.
TEST(Win32Tray, ATextLongerThanItsFieldIsCutAtACharacterAndEndsWithAnEllipsis) {
  constexpr std::size_t kTitle = sizeof(NOTIFYICONDATAW::szInfoTitle) / sizeof(wchar_t);
  constexpr std::size_t kBody = sizeof(NOTIFYICONDATAW::szInfo) / sizeof(wchar_t);
  static_assert(kTitle == 64 && kBody == 256);
  const std::string face = "\U0001F600";  // two UTF-16 units
  const std::string mark = "\u2026";
  const struct {
    const char* name;
    std::string text;
    std::size_t capacity;
    std::string expected;
  } cases[] = {
      {"ASCII filling the field", std::string(63, 'a'), kTitle, std::string(63, 'a')},
      {"ASCII one over", std::string(64, 'a'), kTitle, std::string(62, 'a') + mark},
      {"Chinese filling the field", repeated("青", 63), kTitle, repeated("青", 63)},
      {"Chinese one over", repeated("青", 64), kTitle, repeated("青", 62) + mark},
      {"the notifier's longest title", repeated("禾", 80) + mark, kTitle,
       repeated("禾", 62) + mark},
      {"astral filling the field", std::string(61, 'a') + face, kTitle,
       std::string(61, 'a') + face},
      {"astral kept whole before the mark", std::string(60, 'a') + face + "bc", kTitle,
       std::string(60, 'a') + face + mark},
      {"astral not split at the cut", std::string(61, 'a') + face + "b", kTitle,
       std::string(61, 'a') + mark},
      {"text of ASCII", std::string(400, 'x'), kBody, std::string(254, 'x') + mark},
      {"text of astral characters", repeated(face, 128), kBody, repeated(face, 127) + mark},
      {"text of astral characters not split", "a" + repeated(face, 128), kBody,
       "a" + repeated(face, 126) + mark},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::wstring fitted = fit_field(c.text, c.capacity);
    EXPECT_LT(fitted.size(), c.capacity);
    const std::optional<std::string> text = from_wide(fitted);
    ASSERT_TRUE(text) << "half a surrogate pair";
    EXPECT_EQ(*text, c.expected);
  }
}

TEST(Win32Tray, BalloonsFromTheMainThreadFromWorkersAndNoneAfterTheLoop) {
  auto backend = std::make_shared<Win32Backend>();
  std::optional<App> kept;
  std::atomic<bool> worker_done{false};
  Recorded recorded;
  const int code = test::run_app(backend, test::win32_ui_context(), [&](App& app) -> Status {
    kept = app;
    // No tray icon yet: the notification brings an icon of its own.
    EXPECT_TRUE(app.notifications().show("青禾笺 0.0.102 已下载", "稍后弹出确认框"));
    build_test_tray(app, *backend, recorded);
    EXPECT_TRUE(app.notifications().show("新消息", std::string(400, 'x')));  // cut to fit
    EXPECT_TRUE(app.notifications().show("空正文", ""));
    app.spawn([&, app](std::stop_token) {
      EXPECT_TRUE(app.notifications().show("来自后台", "正文"));
      worker_done = true;
      EXPECT_TRUE(app.run_on_main_thread([app] { app.exit(0); }).has_value());
    });
    return {};
  });
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(worker_done);
  Status late = kept->notifications().show("迟到", "正文");
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error(), "event loop has ended");
}

}  // namespace
}  // namespace velto::shell::win32
