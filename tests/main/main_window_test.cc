/*
 * Tests how the main window's event handler answers close requests, second starts and focus
 * changes, both in the full program and with only the main window step. Closing hides the window
 * to the tray unless the process-wide QUIT_REQUESTED flag is set, so tests that set it also clear
 * it. POLL_WAKE is also shared across tests, so each test resets it before it counts wake-ups.
 */
#include <gtest/gtest.h>

#include "app/main_window.h"
#include "app/quit_flag.h"
#include "main/main_window_events.h"
#include "main_harness.h"
#include "app/poll_wake.h"

namespace velto::test {
namespace {

class MainWindowTest : public ProfileTest {};

TEST_F(MainWindowTest, CloseHidesToTrayAndLogsOnceAndQuitThenCloses) {
  RunningShell shell;
  shell.start_program();
  ASSERT_TRUE(shell.ready());

  // True means the close was prevented: the window stays open but hidden, and the tray remains.
  EXPECT_TRUE(shell.driver().close_requested("main"));
  auto window = shell.driver().window("main");
  ASSERT_TRUE(window);
  EXPECT_TRUE(window->hidden);
  EXPECT_FALSE(window->closed);
  EXPECT_EQ(count_log("window hidden to tray"), 1);
  ASSERT_TRUE(shell.driver().tray("main"));  // still in the tray

  shell.driver().menu_event("quit");
  // The tray's quit has already ended the loop, so quit() only waits for it and collects exit code
  // 0.
  EXPECT_EQ(shell.quit(), 0);
  EXPECT_EQ(count_log("quit from tray"), 1);
  EXPECT_TRUE(QUIT_REQUESTED.load());
}

TEST_F(MainWindowTest, CloseWhileQuittingIsLetThrough) {
  RunningShell shell;
  shell.start_with(main_window_step());
  ASSERT_TRUE(shell.ready());
  // Set before the close request, so the handler sees the program as quitting and lets the window
  // close.
  QUIT_REQUESTED.store(true);
  EXPECT_FALSE(shell.driver().close_requested("main"));
  EXPECT_TRUE(shell.driver().window("main")->closed);
  EXPECT_EQ(count_log("window hidden to tray"), 0);

  // Cleared again (a failed installer launch): closing hides once more.
  shell.quit();
  // The flag outlives the first shell, so it is cleared here; otherwise the second shell's close
  // would also be let through.
  QUIT_REQUESTED.store(false);
  RunningShell second;
  second.start_with(main_window_step());
  ASSERT_TRUE(second.ready());
  EXPECT_TRUE(second.driver().close_requested("main"));
  EXPECT_TRUE(second.driver().window("main")->hidden);
}

TEST_F(MainWindowTest, SecondStartShowsRestoresFocusesAndWakesPoller) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, std::vector<std::string>{"--flag", "路径 with blanks", ""}}) {
    SCOPED_TRACE(args.size());
    RunningShell shell;
    shell.start_with(main_window_step());
    ASSERT_TRUE(shell.ready());
    shell.driver().minimize("main");
    // The window is minimised and then hidden, so the second start has both states to undo.
    ASSERT_TRUE(shell.driver().close_requested("main"));
    // Discards any wake-up stored by earlier steps, so the check below counts only the second
    // start.
    POLL_WAKE.reset();

    shell.driver().second_start(args, "/nowhere");
    auto window = shell.driver().window("main");
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->shown);
    EXPECT_FALSE(window->hidden);
    EXPECT_FALSE(window->minimized);
    EXPECT_TRUE(window->focused);
    // Shown first, then restored, then focused.
    ASSERT_GE(window->operations.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(window->operations.end() - 3, window->operations.end()),
              (std::vector<std::string>{"show", "unminimize", "set_focus"}));
    EXPECT_TRUE(poll_wake_pending());
    EXPECT_FALSE(poll_wake_pending());  // one permit
  }
}

TEST_F(MainWindowTest, FocusGainWakesPollerFocusLossDoesNot) {
  RunningShell shell;
  shell.start_with(main_window_step());
  ASSERT_TRUE(shell.ready());
  POLL_WAKE.reset();
  shell.driver().focus_changed("main", false);
  EXPECT_FALSE(poll_wake_pending());
  // Two focus gains in a row still leave a single permit, as the pair of checks below shows.
  shell.driver().focus_changed("main", true);
  shell.driver().focus_changed("main", true);
  EXPECT_TRUE(poll_wake_pending());
  EXPECT_FALSE(poll_wake_pending());
}

TEST_F(MainWindowTest, WithoutMainWindowShowOnlyWakesAndCloseStillLogs) {
  RunningShell shell;
  // A window labelled "other": no main window exists.
  shell.start_with([](shell::App& app) -> Status {
    auto other = app.build_webview_window(
        {.label = "other", .url = *net::Url::parse("http://127.0.0.1:9/"), .title = "x"});
    if (!other) return fail(other.error());
    // The handler is attached to a window labelled "other", so a second start finds no main window
    // to show but still wakes the poller.
    register_main_window_handler(app, other->window);
    return {};
  });
  ASSERT_TRUE(shell.ready());
  POLL_WAKE.reset();
  shell.driver().second_start({}, "");
  EXPECT_TRUE(poll_wake_pending());
  EXPECT_TRUE(shell.driver().close_requested("other"));
  // The close is still prevented and logged once, yet this window is not hidden.
  EXPECT_FALSE(shell.driver().window("other")->hidden);
  EXPECT_EQ(count_log("window hidden to tray"), 1);
}

}  // namespace
}  // namespace velto::test
