// The tray follows the update state; the updater's start in installed and portable builds.
#include <gtest/gtest.h>

#include "expected_menu.h"
#include "update_harness.h"

namespace velto::test {
namespace {

// Checking and Downloading disable the check entry and show progress text; Ready adds the install
// pair, with the version appended only when one is given.
TEST(TrayState, TextsInEachState) {
  UpdateHarness h;
  const std::shared_ptr<Updater> u = h.updater();
  ASSERT_TRUE(u);
  EXPECT_TRUE(h.wait_tray(idle_menu()));
  set_tray_state(*u, UpdateState::Checking);
  EXPECT_TRUE(h.wait_tray(idle_menu("check-update:正在检查…:disabled")));
  set_tray_state(*u, UpdateState::Downloading, "1.2.0");
  EXPECT_TRUE(h.wait_tray(idle_menu("check-update:正在下载…:disabled")));
  set_tray_state(*u, UpdateState::Ready);
  EXPECT_TRUE(h.wait_tray(ready_menu("重启安装")));
  set_tray_state(*u, UpdateState::Ready, "1.2.0");
  EXPECT_TRUE(h.wait_tray(ready_menu("重启安装 1.2.0")));
  set_tray_state(*u, UpdateState::Idle);
  EXPECT_TRUE(h.wait_tray(idle_menu()));
}

// The first failure hits building the menu, the second installing it; in both cases the tray keeps
// the idle menu from before.
TEST(TrayState, RebuildFailuresKeepThePreviousMenu) {
  UpdateHarness h;
  EXPECT_TRUE(h.wait_tray(idle_menu()));
  h.driver->fail(shell::headless::Op::Menu, "out of menus");
  set_tray_state(*h.updater(), UpdateState::Ready, "1.2.0");
  EXPECT_TRUE(h.wait_log("update: tray menu rebuild failed: out of menus"));
  h.driver->clear_failure(shell::headless::Op::Menu);
  h.driver->fail(shell::headless::Op::SetMenu, "tray gone");
  set_tray_state(*h.updater(), UpdateState::Ready, "1.2.0");
  EXPECT_TRUE(h.wait_log("update: tray set_menu failed: tray gone"));
  std::vector<std::string> menu = h.tray_menu();
  // Six lines: the idle menu's entries plus separators.
  ASSERT_EQ(menu.size(), 6u);  // still the menu without the install pair
}

// With no tray icon, each refresh only logs; an installed build refreshes once during start and a
// portable build twice, and the posted call adds one more.
TEST(TrayState, StartRefreshesOnceInstalledTwicePortableAndLogsAMissingIcon) {
  for (const bool installed : {true, false}) {
    HarnessConfig config;
    config.installed = installed;
    config.tray_icon = false;
    UpdateHarness h(config);
    ASSERT_TRUE(h.updater());
    EXPECT_EQ(h.log_count("update: tray icon missing, menu not refreshed"), installed ? 1u : 2u)
        << h.log();
    set_tray_state(*h.updater(),
                   UpdateState::Checking);  // posted from this thread: runs later on the loop
    EXPECT_TRUE(h.wait_until([&] {
      return h.log_count("update: tray icon missing, menu not refreshed") == (installed ? 2u : 3u);
    }));
  }
}

// A 1ms first-check delay means any automatic check would have run long before the final zero
// feed-request count.
TEST(Portable, DisabledEntryNoTaskAndTrayHandlersOnlyLog) {
  HarnessConfig config;
  config.installed = false;
  config.timings.first_check_delay = 1ms;
  UpdateHarness h(config);
  ASSERT_TRUE(h.updater());
  EXPECT_FALSE(h.updater()->installed);
  EXPECT_EQ(h.log_count("update: portable build (no uninstall.exe), auto update disabled"), 1u);
  EXPECT_TRUE(h.wait_tray(idle_menu("check-update:检查更新（仅安装版）:disabled")));
  h.driver->menu_event("check-update");
  EXPECT_EQ(h.log_count("update: manual check ignored on portable build"), 1u);
  // Even in Ready a portable build never shows the install pair.
  set_tray_state(*h.updater(), UpdateState::Ready, "1.2.0");
  set_tray_state(*h.updater(), UpdateState::Idle);
  EXPECT_TRUE(h.wait_tray(idle_menu("check-update:检查更新（仅安装版）:disabled")));
  EXPECT_EQ(h.feed_requests(), 0u);
}

// A folder named uninstall.exe still marks the build as installed, so only its existence is
// checked.
TEST(Installed, UninstallerFolderCountsAndNoPortableLine) {
  HarnessConfig config;
  config.uninstaller_is_folder = true;
  UpdateHarness h(config);
  EXPECT_TRUE(h.updater()->installed);
  EXPECT_EQ(h.log_count("portable build"), 0u);
  EXPECT_TRUE(h.wait_tray(idle_menu()));
}

// The helper must resolve to the test executable's own folder, with or without the .exe suffix.
TEST(Installed, RunningProgramFolderIsFound) {
  std::optional<std::filesystem::path> dir = running_program_dir();
  ASSERT_TRUE(dir);
  EXPECT_TRUE(std::filesystem::exists(*dir / "update_tests") ||
              std::filesystem::exists(*dir / "update_tests.exe"));
}

// An installed build starts a real check from the tray; one feed request with an equal version
// ends as up to date.
TEST(TrayHandlers, CheckUpdateStartsATaskInAnInstalledBuild) {
  UpdateHarness h;
  h.offer("1.0.0", "x");
  h.driver->menu_event("check-update");
  EXPECT_TRUE(h.wait_log("update: already up to date"));
  EXPECT_EQ(h.feed_requests(), 1u);
}

// With client creation failing, no Updater exists; each of the three update entries must log once
// that it is not initialized.
TEST(TrayHandlers, WithoutAnUpdaterEveryUpdateEntryLogs) {
  HarnessConfig config;
  config.fail_client = true;
  UpdateHarness h(config);
  EXPECT_FALSE(h.updater());
  EXPECT_EQ(h.log_count("update: init failed: http client: no TLS backend"), 1u) << h.log();
  EXPECT_TRUE(h.wait_tray(idle_menu()));  // labels as built
  for (const char* id : {"check-update", "install-update", "later-update"}) {
    h.driver->menu_event(id);
  }
  EXPECT_EQ(h.log_count("update: updater not initialized"), 3u);
}

}  // namespace
}  // namespace velto::test
