/*
 * Tests the tray that create_tray builds: its icon, tooltip and menu at creation, the two layouts
 * build_tray_menu gives with and without a ready update, how failures end tray set-up, and how
 * clicks and menu ids are dispatched. Most tests run tray_step, which builds the main window and
 * the tray but no updater or poller, so the update entries only log. Row holds one expected menu
 * entry, and expect_menu compares a tray's menu against a list of rows. QUIT_REQUESTED and
 * POLL_WAKE are process-wide, so tests that check them reset or read them only after their own
 * actions.
 */
#include <gtest/gtest.h>

#include "app/main_window.h"
#include "app/quit_flag.h"
#include "main/main_window_events.h"
#include "main/tray.h"
#include "main_harness.h"
#include "app/poll_wake.h"

namespace velto::test {
namespace {

using shell::MenuItemKind;
using shell::headless::MenuItemView;

struct Row {
  std::string id;
  MenuItemKind kind;
  std::string text;
  bool enabled;
  bool checked;
};

// The sizes must match first. An ASSERT failure returns only from this helper, so the calling test
// keeps running.
void expect_menu(const std::vector<MenuItemView>& menu, const std::vector<Row>& want) {
  ASSERT_EQ(menu.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(menu[i].id, want[i].id);
    EXPECT_EQ(menu[i].kind, want[i].kind);
    // For a separator only the id and kind are compared; its text and flags are ignored.
    if (want[i].kind == MenuItemKind::Separator) continue;
    EXPECT_EQ(menu[i].text, want[i].text);
    EXPECT_EQ(menu[i].enabled, want[i].enabled);
    EXPECT_EQ(menu[i].checked, want[i].checked);
  }
}

// The expected entries, compared in order. kInstall and kLater appear only in the layout built
// with a ready update.
const Row kOpen{"open", MenuItemKind::Normal, "打开青禾笺", true, false};
const Row kAutostartOff{"autostart", MenuItemKind::Check, "开机自启动", true, false};
const Row kCheck{"check-update", MenuItemKind::Normal, "检查更新", true, false};
const Row kInstall{"install-update", MenuItemKind::Normal, "重启安装", true, false};
const Row kLater{"later-update", MenuItemKind::Normal, "暂不升级（24 小时内不提示）", true, false};
const Row kSeparator{"", MenuItemKind::Separator, "", true, false};
const Row kVersion{"version", MenuItemKind::Normal, "版本 0.0.101", false, false};
const Row kQuit{"quit", MenuItemKind::Normal, "退出", true, false};

class TrayTest : public ProfileTest {};

TEST_F(TrayTest, IconTooltipAndMenuAtCreation) {
  RunningShell shell;
  shell.start_with(tray_step());
  ASSERT_TRUE(shell.ready());
  auto tray = shell.driver().tray("main");
  ASSERT_TRUE(tray);
  EXPECT_EQ(tray->tooltip, "青禾笺 0.0.101");
  ASSERT_TRUE(tray->icon);
  EXPECT_EQ(tray->icon->width, 32u);
  EXPECT_EQ(tray->icon->height, 32u);
  // The menu at creation has no install or later entries: that is the layout without a ready
  // update.
  expect_menu(tray->menu, {kOpen, kAutostartOff, kCheck, kSeparator, kVersion, kQuit});
}

TEST_F(TrayTest, BothLayoutsShareTheEntries) {
  std::optional<TrayItems> items;
  std::optional<shell::App> app;
  RunningShell shell;
  // Keeps copies of the items and the App, so the menu can be rebuilt on the loop after set-up.
  shell.start_with([&](shell::App& a) -> Status {
    auto made = create_tray(a);
    if (!made) return fail(made.error());
    items = *made;
    app = a;
    return {};
  });
  ASSERT_TRUE(shell.ready());

  for (bool ready : {true, false}) {
    SCOPED_TRACE(ready);
    std::optional<Result<shell::MenuRef>> menu;
    // The menu is built on the main thread through the loop, and the result is stored in menu.
    ASSERT_TRUE(app->run_on_main_thread([&] { menu = build_tray_menu(*items, *app, ready); }));
    // The task runs on the loop; a menu event afterwards returns once it has run.
    shell.driver().menu_event("no-such-entry");
    ASSERT_TRUE(menu && menu->has_value());
    std::vector<shell::MenuItemRef> got = (**menu)->items();
    std::vector<shell::MenuItemRef> want{items->open_item, items->autostart_item,
                                         items->check_item};
    if (ready) {
      want.push_back(items->install_item);
      want.push_back(items->later_item);
    }
    // Three entries follow the listed ones: a separator, the version entry and quit. That gives 5
    // + 3 = 8 entries when ready and 3 + 3 = 6 otherwise.
    ASSERT_EQ(got.size(), want.size() + 3);
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(got[i], want[i]) << i;
    EXPECT_EQ(got[want.size()]->kind(), MenuItemKind::Separator);
    EXPECT_EQ(got[want.size() + 1], items->version_item);
    EXPECT_EQ(got[want.size() + 2], items->quit_item);
  }
}

TEST_F(TrayTest, MenuFailuresEndTraySetUp) {
  for (auto op :
       {shell::headless::Op::MenuItem, shell::headless::Op::Menu, shell::headless::Op::TrayBuild}) {
    SCOPED_TRACE(static_cast<int>(op));
    RunningShell shell;
    shell.driver().fail(op, "injected");
    std::optional<Result<TrayItems>> got;
    shell.start_with([&](shell::App& a) -> Status {
      got = create_tray(a);
      // The step reports success even when create_tray fails, so the shell reaches ready and the
      // stored result can be checked.
      return {};
    });
    ASSERT_TRUE(shell.ready());
    ASSERT_TRUE(got);
    ASSERT_FALSE(got->has_value());
    EXPECT_EQ(got->error(), "injected");
    // A failure at any of the three points leaves no tray labelled "main".
    EXPECT_FALSE(shell.driver().tray("main"));
  }
}

TEST_F(TrayTest, IconClicks) {
  RunningShell shell;
  shell.start_with(tray_step());
  ASSERT_TRUE(shell.ready());
  // Hides the main window first, so that showing it is observable.
  ASSERT_TRUE(shell.driver().close_requested("main"));
  POLL_WAKE.reset();
  using K = shell::TrayIconEvent::Kind;
  using B = shell::MouseButton;
  using S = shell::ButtonState;

  // Nothing but a released left button shows the window.
  for (shell::TrayIconEvent event :
       {shell::TrayIconEvent{K::Click, B::Left, S::Pressed},
        shell::TrayIconEvent{K::Click, B::Right, S::Released},
        shell::TrayIconEvent{K::Click, B::Middle, S::Released},
        shell::TrayIconEvent{K::DoubleClick, B::Left, S::Released}, shell::TrayIconEvent{K::Enter},
        shell::TrayIconEvent{K::Move}, shell::TrayIconEvent{K::Leave}}) {
    // None of these events shows the window or wakes the poller.
    shell.driver().tray_event("main", event);
  }
  EXPECT_TRUE(shell.driver().window("main")->hidden);
  EXPECT_FALSE(poll_wake_pending());
  // menu_opened is read before the left release, so the increases below can be counted.
  const int opened_before = shell.driver().tray("main")->menu_opened;

  shell.driver().tray_event("main", {K::Click, B::Left, S::Released});
  EXPECT_FALSE(shell.driver().window("main")->hidden);
  EXPECT_TRUE(shell.driver().window("main")->focused);
  EXPECT_TRUE(poll_wake_pending());
  // The released left click also raises menu_opened by one, in addition to showing the window.
  EXPECT_EQ(shell.driver().tray("main")->menu_opened, opened_before + 1);

  shell.driver().tray_event("main", {K::Click, B::Right, S::Released});
  // A released right click raises the count again.
  EXPECT_EQ(shell.driver().tray("main")->menu_opened, opened_before + 2);
}

TEST_F(TrayTest, MenuIdsAreExactAndCaseSensitive) {
  RunningShell shell;
  shell.start_with(tray_step());
  ASSERT_TRUE(shell.ready());
  ASSERT_TRUE(shell.driver().close_requested("main"));
  // Near misses in case or blanks, "version" (the id of the disabled entry) and an empty id must
  // all be ignored.
  for (const char* id : {"Open", "open ", "QUIT", "quit ", " quit", "Autostart", "version",
                         "check-update ", "Install-update", ""}) {
    shell.driver().menu_event(id);
  }
  EXPECT_TRUE(shell.driver().window("main")->hidden);
  EXPECT_FALSE(QUIT_REQUESTED.load());
  // wait_exit with zero time returning false means the loop is still running.
  EXPECT_FALSE(shell.driver().wait_exit(0ms));
  EXPECT_FALSE(shell.driver().autostart_enabled());
  EXPECT_EQ(count_log("update: updater not initialized"), 0);

  shell.driver().menu_event("open");
  EXPECT_FALSE(shell.driver().window("main")->hidden);
  EXPECT_TRUE(shell.driver().window("main")->focused);
}

TEST_F(TrayTest, UpdateEntriesWithoutUpdaterOnlyLog) {
  RunningShell shell;
  shell.start_with(tray_step());
  ASSERT_TRUE(shell.ready());
  for (const char* id : {"check-update", "install-update", "later-update"}) {
    shell.driver().menu_event(id);
  }
  // Each of the three update entries logs once, giving three lines, and starts no process or
  // dialog.
  EXPECT_EQ(count_log("update: updater not initialized"), 3);
  EXPECT_TRUE(shell.driver().processes().empty());
  EXPECT_TRUE(shell.driver().open_dialogs().empty());
  EXPECT_FALSE(shell.driver().wait_exit(0ms));
}

TEST_F(TrayTest, QuitLogsThenExitsWithZero) {
  RunningShell shell;
  shell.start_with(tray_step());
  ASSERT_TRUE(shell.ready());
  shell.driver().menu_event("quit");
  EXPECT_EQ(shell.driver().wait_exit(kWait), 0);
  EXPECT_TRUE(QUIT_REQUESTED.load());
  // The quit line is the last thing logged, so nothing is written between the menu event and the
  // exit.
  EXPECT_EQ(log_messages().back(), "quit from tray");
}

}  // namespace
}  // namespace velto::test
