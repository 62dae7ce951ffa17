/*
 * Tests set-up as a whole: the order in which facilities initialise, the main window's settings,
 * the log lines for first-run autostart registration, the updater and readiness, and how a failed
 * window or tray build stops start-up. Each test runs in a fresh profile from ProfileTest. The
 * death tests use the "fast" style, so the child shares that profile and the files and log it
 * leaves can be checked afterwards. poll_task_asked_for_cookies serves as the sign that the poller
 * started: it looks for a cookie query on the main web view.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "main/setup.h"
#include "main_harness.h"
#include "scripted_autostart.h"

namespace velto::test {
namespace {

namespace fs = std::filesystem;
using shell::headless::Op;

class SetupTest : public ProfileTest {};

// The inbox poll task runs: it asks the main web view for the start page's cookies.
bool poll_task_asked_for_cookies(RunningShell& shell) {
  // Waits up to kWait rather than checking once, because nothing here orders the cookie query
  // before ready() returns.
  return shell.driver().wait_until(
      [&] {
        for (const shell::headless::CookieQuery& q : shell.driver().cookie_queries()) {
          if (q.webview_label == "main") return true;
        }
        return false;
      },
      kWait);
}

TEST_F(SetupTest, WithoutAppdataSetUpCompletesAndLogsToStandardErrorOnly) {
  // APPDATA is unset for this test only. The expected log line shows that the default autostart
  // enable is then skipped.
  EnvVar appdata("APPDATA", std::nullopt);
  RunningShell shell;
  ::testing::internal::CaptureStderr();
  shell.start_program();
  const bool ready = shell.ready();
  const auto code = shell.quit();
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(ready);
  EXPECT_EQ(code, 0);
  const auto skip = err.find("autostart: APPDATA missing, skip default enable\n");
  const auto done = err.find("desktop shell ready base=http://127.0.0.1:9 version=0.0.101\n");
  EXPECT_NE(skip, std::string::npos) << err;
  EXPECT_NE(done, std::string::npos) << err;
  // The skip line must come before the ready line in the captured output.
  EXPECT_LT(skip, done);
  // Nothing is created under the profile's roaming folder when APPDATA is missing.
  EXPECT_FALSE(fs::exists(root_ / "roaming"));
}

TEST_F(SetupTest, StepsRunInOrderWithTheMainWindowSettings) {
  RunningShell shell;
  // The recorder wraps the shell's own backend and is installed before start, so every set-up call
  // passes through it.
  auto recording = std::make_shared<ScriptedAutostartBackend>(shell.backend());
  shell.replace_backend(recording);
  shell.start_program();
  ASSERT_TRUE(shell.ready());

  EXPECT_EQ(recording->facility_inits(),
            (std::vector<std::string>{"single instance", "notifications", "dialogs", "autostart"}));
  const std::vector<shell::WebviewWindowSpec> specs = recording->window_specs();
  ASSERT_EQ(specs.size(), 1u);
  EXPECT_EQ(specs[0].label, "main");
  EXPECT_EQ(specs[0].url.href(), "http://127.0.0.1:9/assistant");
  EXPECT_EQ(specs[0].title, "青禾笺");
  EXPECT_EQ(specs[0].width, 1100);
  EXPECT_EQ(specs[0].height, 800);
  EXPECT_EQ(specs[0].min_width, 420);
  EXPECT_EQ(specs[0].min_height, 600);

  // First-run registration, then the updater (a portable build here), then the ready line.
  const std::vector<std::string> lines = log_messages();
  const auto at = [&](const std::string& line) {
    // Gives the index of the first matching line, or lines.size() when the line is missing. A
    // missing earlier line therefore gets the largest index and fails the EXPECT_LT checks below.
    return std::find(lines.begin(), lines.end(), line) - lines.begin();
  };
  const auto first_run = at("autostart enabled on first run");
  const auto portable = at("update: portable build (no uninstall.exe), auto update disabled");
  const auto ready = at("desktop shell ready base=http://127.0.0.1:9 version=0.0.101");
  const auto end = static_cast<std::ptrdiff_t>(lines.size());
  // Checks that the ready line was actually found, because two missing lines would get the same
  // index.
  ASSERT_LT(ready, end);
  EXPECT_LT(first_run, portable);
  EXPECT_LT(portable, ready);

  EXPECT_TRUE(poll_task_asked_for_cookies(shell));
  EXPECT_EQ(shell.quit(), 0);
}

// Without an updater the rest of set-up still runs: the poller starts and the ready line
// follows the updater's failure.
TEST_F(SetupTest, AnUpdaterThatCannotBeBuiltLeavesThePollerAndTheReadyLine) {
  RunningShell shell;
  UpdaterOptions updater;
  // A client factory that always fails makes the updater's initialisation fail without any network
  // access.
  updater.build_client = [](const net::HttpClientOptions&) -> Result<net::HttpClient> {
    return fail("no TLS backend");
  };
  shell.start_with([updater](shell::App& app) {
    // Calls setup_shell directly, with a feed address and the failing updater options, in place of
    // the program's own set-up.
    return setup_shell(app, *ServiceAddress::parse("http://127.0.0.1:9"),
                       "http://127.0.0.1:9/feed.json", updater);
  });
  ASSERT_TRUE(shell.ready());
  const std::vector<std::string> lines = log_messages();
  const auto at = [&](const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) - lines.begin();
  };
  const auto failed = at("update: init failed: http client: no TLS backend");
  const auto ready = at("desktop shell ready base=http://127.0.0.1:9 version=0.0.101");
  ASSERT_LT(ready, static_cast<std::ptrdiff_t>(lines.size()));
  EXPECT_LT(failed, ready);
  EXPECT_TRUE(poll_task_asked_for_cookies(shell));
  EXPECT_EQ(shell.quit(), 0);
}

// The child of a "fast" death test shares this profile, so what it left behind is visible.
TEST_F(SetupTest, WindowFailureStopsBeforeAnythingElse) {
  // The "fast" style forks the child in place, so it writes into this test's profile, where the
  // checks below look.
  GTEST_FLAG_SET(death_test_style, "fast");
  EXPECT_DEATH(
      {
        RunningShell shell;
        shell.driver().fail(Op::WindowBuild, "no display");
        shell.start_program();
        shell.ready();
      },
      "no display");
  // The window is built before the first-run step, so its failure leaves no autostart marker and
  // no log line.
  EXPECT_FALSE(fs::exists(roaming()));  // no marker, no log line
}

TEST_F(SetupTest, TrayFailureStopsAfterTheFirstRunRegistration) {
  GTEST_FLAG_SET(death_test_style, "fast");
  EXPECT_DEATH(
      {
        RunningShell shell;
        shell.driver().fail(Op::TrayBuild, "no notification area");
        shell.start_program();
        shell.ready();
      },
      "no notification area");
  // The marker exists, so the first-run registration ran before the tray build failed.
  EXPECT_TRUE(fs::exists(roaming() / "autostart-initialized"));
  EXPECT_EQ(count_log("autostart enabled on first run"), 1);
  EXPECT_EQ(count_log("window hidden to tray"), 0);
  // No log line contains the ready text, because set-up stopped at the tray.
  for (const std::string& line : log_messages()) {
    EXPECT_EQ(line.find("desktop shell ready"), std::string::npos);
  }
}

}  // namespace
}  // namespace velto::test
