// The install prompt, "later" with its state file, and "install" with its launcher.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "base/clock.h"
#include "base/files.h"
#include "expected_menu.h"
#include "app/quit_flag.h"
#include "update/install_prompt.h"
#include "update/refusal.h"
#include "update_harness.h"
#include "launcher_script.h"

namespace velto::test {
namespace {
namespace fs = std::filesystem;
using shell::DialogAnswer;

// Yields the marker "<missing>" when the file cannot be read, so a failed comparison prints a
// visible value rather than an empty one.
std::string read(const fs::path& path) {
  Result<std::string> text = read_file(path);
  return text ? *text : std::string("<missing>");
}

// A harness whose check has left a verified 1.2.0 installer with the prompt on screen.
struct ReadyHarness {
  // offer publishes a 2000-byte installer with its digest; wait_dialog blocks up to kPatience and
  // leaves dialog empty on timeout, which is why each test asserts on it first. installer is where
  // the download is expected to land.
  explicit ReadyHarness(HarnessConfig config = {}) : h(std::move(config)) {
    h.offer("1.2.0", random_bytes(2000));
    check_for_update(h.updater());
    dialog = h.wait_dialog();
    installer = h.updates() / "VeltoNote-1.2.0.exe";
  }
  // Accepting an install sets the process-wide quit flag; clearing it here keeps one case from
  // leaking that request into the next test.
  ~ReadyHarness() { QUIT_REQUESTED.store(false); }
  UpdateHarness h;
  std::optional<shell::headless::DialogView> dialog;
  fs::path installer;
};

// The notification must come first and only once; its body points the user to the tray's install
// entry as the second route.
TEST(Prompt, NotificationThenDialogWithTheTwoLabels) {
  ReadyHarness r;
  ASSERT_TRUE(r.dialog);
  EXPECT_EQ(r.dialog->spec.title, "青禾笺可以升级了");
  EXPECT_EQ(r.dialog->spec.message,
            "新版本（1.2.0）已下载到本地，请问是否现在安装？为确保系统能稳定正常运行，建议安装，"
            "整体耗时一般小于 1 分钟。");
  EXPECT_EQ(r.dialog->spec.ok_label, "立即安装");
  EXPECT_EQ(r.dialog->spec.cancel_label, "稍后（24 小时）");
  ASSERT_EQ(r.h.notification_titles(), std::vector<std::string>{"青禾笺 1.2.0 已下载"});
  EXPECT_EQ(r.h.driver->notifications()[0].body,
            "稍后弹出确认框时点「立即安装」即可，也可以从托盘菜单选「重启安装」。");
}

// The injected notification failure must be logged with both the title and the driver's error
// text, and must not stop the dialog.
TEST(Prompt, FailedNotificationIsLoggedAndTheDialogShownAnyway) {
  UpdateHarness h;
  h.driver->fail(shell::headless::Op::Notification, "no daemon");
  h.offer("1.2.0", random_bytes(20));
  check_for_update(h.updater());
  EXPECT_TRUE(h.wait_dialog());
  EXPECT_EQ(h.log_count("update: notification failed title=青禾笺 1.2.0 已下载 err=no daemon"), 1u)
      << h.log();
}

// A prompt that never reached the screen frees its slot and records nothing, so the next
// offer of the installer is shown.
TEST(Prompt, OneThatCouldNotBeShownFreesTheSlotAndRecordsNothing) {
  UpdateHarness h;
  h.driver->fail(shell::headless::Op::Dialog, "no display");
  h.offer("1.2.0", random_bytes(20));
  check_for_update(h.updater());
  // The slot is released on the updater's own thread after the dialog fails, so the test polls
  // prompt_open instead of reading it once.
  EXPECT_TRUE(h.wait_until([&] { return !h.updater()->prompt_open->load(); }));
  h.driver->clear_failure(shell::headless::Op::Dialog);
  // The updater is still Ready with the same installer, so a manual check re-offers it and must
  // reach the dialog again.
  manual_check(h.updater());  // Ready: the installer is offered again
  EXPECT_TRUE(h.wait_dialog());
  // No "already on screen" line proves the slot was really freed rather than the second offer
  // being skipped.
  EXPECT_EQ(h.log_count("update: install prompt already on screen, skip"), 0u) << h.log();
  EXPECT_EQ(h.log_count("update: prompt answered"), 0u);
  // Nothing may be recorded: no refusal in memory, no state file, and the state stays Ready.
  EXPECT_FALSE(h.updater()->refusal);
  EXPECT_FALSE(fs::exists(h.state_file()));
  EXPECT_EQ(h.updater()->state.load(), UpdateState::Ready);
}

// Each of the three non-accepting answers, namely the custom later label, closing the window and
// Cancel, counts as a refusal.
TEST(Later, WritesTheStateFileAndReturnsTheTrayToIdle) {
  for (const DialogAnswer& answer : {DialogAnswer{DialogAnswer::Kind::Custom, "稍后（24 小时）"},
                                     DialogAnswer{DialogAnswer::Kind::Closed, ""},
                                     DialogAnswer{DialogAnswer::Kind::Cancel, ""}}) {
    ReadyHarness r;
    ASSERT_TRUE(r.dialog);
    EXPECT_TRUE(r.h.wait_tray(ready_menu("重启安装 1.2.0")));
    // Taken before answering, so it gives a lower bound for refused_at.
    const std::uint64_t before = unix_now_secs();
    ASSERT_TRUE(r.h.driver->answer_dialog(r.dialog->id, answer));
    EXPECT_EQ(r.h.log_count("update: prompt answered accepted=false"), 1u);
    EXPECT_EQ(r.h.log_count("update: version 1.2.0 refused, next prompt after 24h, keep "
                            "installer path=" +
                            r.installer.string()),
              1u);
    const std::string state = read(r.h.state_file());
    std::smatch m;
    // The regex only admits compact JSON with exactly these two keys in this order; the captured
    // group is the refusal time in seconds.
    ASSERT_TRUE(
        std::regex_match(state, m, std::regex(R"(\{"version":"1\.2\.0","refused_at":(\d+)\})")))
        << state;
    EXPECT_GE(std::stoull(m[1]), before);
    // No .tmp sibling may remain once the state file is written.
    EXPECT_FALSE(fs::exists(r.h.state_file().string() + ".tmp"));
    // A refusal keeps the downloaded installer on disk for a later install.
    EXPECT_TRUE(fs::exists(r.installer));
    EXPECT_EQ(r.h.updater()->state.load(), UpdateState::Idle);
    EXPECT_TRUE(r.h.wait_tray(idle_menu()));

    // The next check honours the postponement without a download.
    check_for_update(r.h.updater());
    // One installer request in total: the check after refusing neither prompts nor downloads
    // again.
    EXPECT_EQ(r.h.log_count("update: 1.2.0 refused within 24h, skip"), 1u);
    EXPECT_EQ(r.h.installer_requests(), 1u);
  }
}

TEST(Later, VersionWithTabOrLineFeedOrAsLongAsAFeedAllowsRoundTripsThroughTheFile) {
  // The feed around the version takes less than 1 KiB.
  const std::string longest = "1.2.0-" + std::string(MAX_FEED_BODY - 1024, 'a');
  // A tab, a line feed and a near-limit length are the cases that could break either the state
  // file's JSON or the feed's size limit.
  for (const std::string& version : {std::string("\t1.2.0"), std::string("1.2.0\n"), longest}) {
    std::string written;
    {
      UpdateHarness h;
      {
        // pending is set under pending_mutex and the state forced to Ready, so refuse_update acts
        // as if a real download had finished.
        std::lock_guard lock(h.updater()->pending_mutex);
        h.updater()->pending = PendingInstaller{version, (h.updates() / "x.exe").string()};
      }
      h.updater()->state.store(UpdateState::Ready);
      refuse_update(h.updater());
      written = read(h.state_file());
      // Raw tabs and line feeds must reach the file only in escaped form.
      EXPECT_EQ(written.find_first_of("\t\n"), std::string::npos) << written;
    }
    // A restart reads it back, and the feed's identical text is still postponed.
    HarnessConfig config;
    // A fresh harness writes this text as its state file before the updater starts, which stands
    // for a restart.
    config.state_file = written;
    UpdateHarness h(config);
    ASSERT_TRUE(h.updater()->refusal);
    EXPECT_EQ(h.updater()->refusal->version, version);
    // The feed carries the same untrimmed version text; only the URL uses 1.2.0 so that it passes
    // the path rule.
    h.set_feed(feed_json(version, h.installer_url("1.2.0"), std::string(64, 'a'), 10));
    check_for_update(h.updater());
    // The needle starts with a space because the version text before it differs per case.
    EXPECT_EQ(h.log_count(" refused within 24h, skip"), 1u) << h.log();
  }
}

// With APPDATA unset there is no data folder, so the No answer must refuse only in memory and
// create no roaming folder.
TEST(Later, WithoutAppDataTheRefusalHoldsInMemoryOnly) {
  HarnessConfig config;
  config.appdata = false;
  ReadyHarness r(config);
  ASSERT_TRUE(r.dialog);
  ASSERT_TRUE(r.h.driver->answer_dialog(r.dialog->id, {DialogAnswer::Kind::No, ""}));
  EXPECT_FALSE(fs::exists(r.h.root() / "roaming"));
  ASSERT_TRUE(r.h.updater()->refusal);
  EXPECT_EQ(r.h.updater()->refusal->version, "1.2.0");
}

TEST(Later, UnwritableStateFileStillRefusesInMemory) {
  ReadyHarness r;
  // A directory at the state file's path makes the write fail.
  fs::create_directories(r.h.state_file());  // a folder where the file should be
  ASSERT_TRUE(r.h.driver->answer_dialog(r.dialog->id, {DialogAnswer::Kind::Cancel, ""}));
  EXPECT_EQ(r.h.log_count("update: write refusal failed: "), 1u) << r.h.log();
  ASSERT_TRUE(r.h.updater()->refusal);
  EXPECT_EQ(r.h.updater()->state.load(), UpdateState::Idle);
}

// The tray's later entry refuses at once, writing the file and going Idle; the dialog's Cancel
// then finds no pending installer and only logs, so the refusal line appears once.
TEST(Later, FromTheTrayWhileTheDialogIsOpenThenTheAnswerOnlyLogs) {
  ReadyHarness r;
  ASSERT_TRUE(r.dialog);
  r.h.driver->menu_event("later-update");
  EXPECT_TRUE(fs::exists(r.h.state_file()));
  EXPECT_EQ(r.h.updater()->state.load(), UpdateState::Idle);
  EXPECT_TRUE(r.h.wait_tray(idle_menu()));
  ASSERT_TRUE(r.h.driver->answer_dialog(r.dialog->id, {DialogAnswer::Kind::Cancel, ""}));
  EXPECT_EQ(r.h.log_count("update: later clicked without a downloaded installer"), 1u) << r.h.log();
  EXPECT_EQ(r.h.log_count("refused, next prompt after 24h"), 1u);
}

// Same order with the install answer: with the installer released by the tray, nothing may be
// started.
TEST(Install, AnswerAfterTrayLaterLogsInstallWithoutInstaller) {
  ReadyHarness r;
  r.h.driver->menu_event("later-update");
  ASSERT_TRUE(r.h.driver->answer_dialog(r.dialog->id, {DialogAnswer::Kind::Custom, "立即安装"}));
  EXPECT_EQ(r.h.log_count("update: prompt answered accepted=true"), 1u);
  EXPECT_EQ(r.h.log_count("update: install clicked without a downloaded installer"), 1u);
  EXPECT_TRUE(r.h.driver->processes().empty());
}

// Parameterized over the three answers that count as accepting.
class Accepting : public testing::TestWithParam<DialogAnswer> {};

TEST_P(Accepting, StartsCmdWithTheLauncherAndExitsZero) {
  ReadyHarness r;
  ASSERT_TRUE(r.dialog);
  ASSERT_TRUE(r.h.driver->answer_dialog(r.dialog->id, GetParam()));
  // wait_exit returns the app's exit code; accepting must end the program with 0.
  EXPECT_EQ(r.h.driver->wait_exit(kPatience), 0);
  EXPECT_EQ(r.h.log_count("update: prompt answered accepted=true"), 1u);
  const fs::path script = r.h.updates() / "run-update.bat";
  EXPECT_EQ(read(script), kLauncherScript);
  std::vector<shell::headless::ProcessStart> started = r.h.driver->processes();
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0].program, "cmd");
  // The launcher is run as cmd with /C and the script's full path as two separate arguments.
  EXPECT_EQ(started[0].args, (std::vector<std::string>{"/C", script.string()}));
  EXPECT_TRUE(QUIT_REQUESTED.load());
  const std::string log = r.h.log();
  EXPECT_NE(log.find("update: launching installer version=1.2.0 path=" + r.installer.string()),
            std::string::npos);
  EXPECT_NE(log.find("update: installer spawned, exiting current process"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Answers, Accepting,
                         testing::Values(DialogAnswer{DialogAnswer::Kind::Custom, "立即安装"},
                                         DialogAnswer{DialogAnswer::Kind::Ok, ""},
                                         DialogAnswer{DialogAnswer::Kind::Yes, ""}));

// A shell script named cmd, placed first on PATH, records one argument per line into a .tmp file
// and renames it, so the wait below never sees a half-written record.
TEST(Install, RealStartOfAStandInCmdFromPath) {
  const TempFolder folder("cmd");
  const fs::path bin = folder.path();
  const fs::path record = bin / "args.txt";
  {
    std::ofstream cmd(bin / "cmd");
    cmd << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << record.string() << ".tmp'\nmv '"
        << record.string() << ".tmp' '" << record.string() << "'\n";
  }
  // owner_all grants read, write and execute to the owner so the script can be run.
  fs::permissions(bin / "cmd", fs::perms::owner_all);
  {
    HarnessConfig config;
    config.path_prefix = bin;
    ReadyHarness r(config);
    r.h.driver->set_real_process_start(true);
    r.h.driver->menu_event("install-update");
    EXPECT_EQ(r.h.driver->wait_exit(kPatience), 0);
    // The child runs on its own, so its record is awaited separately from the app's exit.
    EXPECT_TRUE(r.h.wait_until([&] { return fs::exists(record); }, kPatience));
    EXPECT_EQ(read(record), "/C\n" + (r.h.updates() / "run-update.bat").string() + "\n");
  }
}

// With real starts and no cmd on PATH the spawn fails; the quit flag must be cleared again, the
// state stays Ready and the app keeps running.
TEST(Install, WithoutCmdOnThisSystemTheStartFailsAndQuitIsCleared) {
  ReadyHarness r;
  r.h.driver->set_real_process_start(true);
  r.h.driver->menu_event("install-update");
  EXPECT_EQ(r.h.log_count("update: spawn installer failed: spawn launcher: "), 1u) << r.h.log();
  EXPECT_FALSE(QUIT_REQUESTED.load());
  EXPECT_EQ(r.h.updater()->state.load(), UpdateState::Ready);
  EXPECT_FALSE(r.h.driver->wait_exit(50ms));
}

TEST(Install, LauncherThatCannotBeWrittenLeavesQuitClear) {
  ReadyHarness r;
  // A directory at the launcher's path makes writing the script fail before any process is
  // started.
  fs::create_directories(r.h.updates() / "run-update.bat");  // a folder in the way
  r.h.driver->menu_event("install-update");
  EXPECT_EQ(r.h.log_count("update: spawn installer failed: write launcher script: "), 1u)
      << r.h.log();
  EXPECT_FALSE(QUIT_REQUESTED.load());
  EXPECT_TRUE(r.h.driver->processes().empty());
  EXPECT_EQ(r.h.updater()->state.load(), UpdateState::Ready);
  // Closing the main window hides it again rather than ending the program.
  EXPECT_FALSE(r.h.driver->wait_exit(50ms));
}

// Two separate cases: an installer deleted from disk only logs its path, and a portable build (no
// uninstall.exe) ignores install even with a pending installer set by hand.
TEST(Install, MissingInstallerOrPortableBuildOnlyLogs) {
  ReadyHarness r;
  fs::remove(r.installer);
  r.h.driver->menu_event("install-update");
  EXPECT_EQ(r.h.log_count("update: installer missing on disk path=" + r.installer.string()), 1u);

  HarnessConfig config;
  config.installed = false;
  UpdateHarness p(config);
  {
    std::lock_guard lock(p.updater()->pending_mutex);
    p.updater()->pending = PendingInstaller{"1.2.0", (p.root() / "x.exe").string()};
  }
  p.driver->menu_event("install-update");
  EXPECT_EQ(p.log_count("update: install ignored on portable build"), 1u) << p.log();
  EXPECT_TRUE(p.driver->processes().empty());
}

// launcher_script for a given installer file name must match the fixture byte for byte.
TEST(Launcher, ScriptBytes) { EXPECT_EQ(launcher_script("VeltoNote-1.2.0.exe"), kLauncherScript); }

}  // namespace
}  // namespace velto::test
