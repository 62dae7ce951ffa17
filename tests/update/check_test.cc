// A check end to end: feed, outcomes, notifications, the gate and the periodic task.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <future>
#include <stop_token>
#include <thread>

#include "base/clock.h"
#include "expected_menu.h"
#include "fixtures/latch.h"
#include "fixtures/non_regular_files.h"
#include "update/refusal.h"
#include "update_harness.h"

namespace velto::test {
namespace {

// Counts exact, whole-string matches of item, so duplicate notification titles are counted one by
// one; an empty list gives 0.
std::size_t count_of(const std::vector<std::string>& list, const std::string& item) {
  return static_cast<std::size_t>(std::count(list.begin(), list.end(), item));
}

// The feed offers the same version the program reports as its own (1.0.0, as in the User-Agent and
// the idle menu), so the manual check must end as up to date: one feed request, no installer
// request, exactly one notification, and the tray back at the idle menu.
TEST(Check, ManualUpToDateAsksTheFeedAndNotifies) {
  UpdateHarness h;
  // Waiting for the idle menu before sending the menu event means the event goes to a tray that is
  // already built.
  EXPECT_TRUE(h.wait_tray(idle_menu()));
  // The size of 10 comes back in the remote/local log line as size=10.
  h.offer("1.0.0", random_bytes(10));
  // The event id matches the check item's id in idle_menu, so this is the path a user's click
  // takes.
  h.driver->menu_event("check-update");
  // The menu event returns before the check ends, so its outcome is waited for; asserting here
  // keeps the later checks from reading a half-finished check.
  ASSERT_TRUE(h.wait_log("update: already up to date"));
  // The notification can arrive after the log line, so it is polled; requiring a count of exactly
  // 1 also catches a doubled notification.
  EXPECT_TRUE(
      h.wait_until([&] { return count_of(h.notification_titles(), "已是最新版本 1.0.0") == 1; }));
  EXPECT_EQ(h.driver->notifications().back().body, "有新版本时会自动提示。");
  EXPECT_TRUE(h.wait_tray(idle_menu()));
  const std::string log = h.log();
  EXPECT_NE(log.find("update: check started"), std::string::npos);
  EXPECT_NE(log.find("update: remote=1.0.0 local=1.0.0 size=10"), std::string::npos);
  // The line follows the notification, on the check's thread.
  EXPECT_TRUE(h.wait_log("update: notification shown title=已是最新版本 1.0.0"));

  // Requests are numbered in arrival order from 1, so 1 is the feed request; in the download tests
  // 2 is the installer request.
  std::optional<RecordedRequest> feed = h.server.wait_for_request(1);
  ASSERT_TRUE(feed);
  EXPECT_EQ(feed->path, "/downloads/version");
  EXPECT_EQ(feed->header("Accept"), "application/json");
  EXPECT_EQ(feed->header("User-Agent"), "velto-note-desktop/1.0.0");
  // The feed address gets a ts parameter holding Unix seconds at send time.
  ASSERT_TRUE(feed->query.starts_with("ts="));
  const std::uint64_t ts = std::stoull(feed->query.substr(3));
  // The timestamp may not be in the future and must be less than 60 seconds old; the two bounds
  // confirm it is the current time without pinning an exact second.
  EXPECT_LE(ts, unix_now_secs());
  EXPECT_GT(ts, unix_now_secs() - 60);
  // Equal versions mean no download is attempted.
  EXPECT_EQ(h.installer_requests(), 0u);
}

// When the feed address already carries a query, ts is joined with '&' after it rather than
// starting a second '?'.
TEST(Check, FeedAddressWithQueryGetsAmpersand) {
  HarnessConfig config;
  config.feed_suffix = "?channel=beta";
  UpdateHarness h(config);
  // The versions are equal, so the installer body "x" is never fetched.
  h.offer("1.0.0", "x");
  check_for_update(h.updater());
  std::optional<RecordedRequest> feed = h.server.wait_for_request(1);
  ASSERT_TRUE(feed);
  EXPECT_TRUE(feed->query.starts_with("channel=beta&ts=")) << feed->query;
}

// One feed failure: name becomes the test-name suffix, status and body are what the feed serves,
// and log is the text expected after "update: check failed: ".
struct FailureCase {
  const char* name;
  int status;
  const char* body;
  const char* log;
};

class CheckFailure : public testing::TestWithParam<FailureCase> {};

// The automatic check logs the failure once and posts nothing; the manual check logs it a second
// time and posts the only notification. Either way the state returns to Idle and no download is
// tried.
TEST_P(CheckFailure, LogsOnceNotifiesManualOnlyAndReturnsToIdle) {
  UpdateHarness h;
  std::string body = GetParam().body;
  const std::string url = h.installer_url("1.2.0");
  // Only the first "URL" is replaced with the harness's installer address; bodies without it are
  // served unchanged.
  if (const auto at = body.find("URL"); at != std::string::npos) body.replace(at, 3, url);
  h.set_feed(body, GetParam().status);

  check_for_update(h.updater());
  EXPECT_EQ(h.log_count(std::string("update: check failed: ") + GetParam().log), 1u) << h.log();
  // Counting the bare prefix as well shows that no other failure line was written for this check.
  EXPECT_EQ(h.log_count("update: check failed: "), 1u);
  manual_check(h.updater());
  EXPECT_EQ(h.log_count(std::string("update: check failed: ") + GetParam().log), 2u);
  // Seeing exactly one notification after both checks proves the automatic check posted none.
  EXPECT_TRUE(h.wait_until([&] { return h.notification_titles().size() == 1; }));
  EXPECT_EQ(h.notification_titles(), std::vector<std::string>{"检查更新失败"});
  EXPECT_EQ(h.driver->notifications()[0].body, "网络或官网暂时不可用，稍后再试。");
  EXPECT_EQ(h.updater()->state.load(), UpdateState::Idle);
  EXPECT_TRUE(h.wait_tray(idle_menu()));
  EXPECT_EQ(h.installer_requests(), 0u);
}

// 64 hex characters pass the digest-format check, so the bodies that use it fail for some other
// reason.
const std::string kSha(64, 'a');
// Each case fails at a different step. Because "ip_host" and "bad_version" also carry the
// malformed digest "x", yet are reported for their host and version, those checks run before the
// digest-format check. The 599 case shows the text used for a status with no reason phrase.
INSTANTIATE_TEST_SUITE_P(
    Feed, CheckFailure,
    testing::Values(
        FailureCase{"status", 500, "{}", "feed status 500 Internal Server Error"},
        FailureCase{"unknown_status", 599, "{}", "feed status 599 <unknown status code>"},
        FailureCase{"not_json", 200, "<html>", "version json: "},
        FailureCase{"missing_size", 200, R"({"version":"1.2.0","url":"URL","sha256":"x"})",
                    "version json: "},
        FailureCase{"bad_version", 200, R"({"version":"1.2","url":"URL","sha256":"x","size":1})",
                    "version invalid: "},
        FailureCase{
            "ip_host", 200,
            R"({"version":"1.2.0","url":"https://127.0.0.1/downloads/a.exe","sha256":"x","size":1})",
            "installer url host not allowed: https://127.0.0.1/downloads/a.exe"},
        FailureCase{"bad_sha", 200, R"({"version":"1.2.0","url":"URL","sha256":"x","size":1})",
                    "sha256 is not a 64-char hex string"}),
    [](const auto& info) { return std::string(info.param.name); });

// Refresh lines bracket the failure line: one refresh between start and failure (entering
// Checking), and the next refresh only after the failure (returning to Idle).
TEST(Check, TheFailureIsLoggedBeforeTheStateReturnsToIdle) {
  // Without a tray icon every refresh logs a line; run on the main thread, the refresh of a
  // state change runs inside the change, so the lines show the order.
  HarnessConfig config;
  // With no tray icon, each refresh writes "tray icon missing", which turns every state change
  // into a visible log line.
  config.tray_icon = false;
  UpdateHarness h(config);
  h.set_feed("{}", 500);
  std::promise<void> ran;
  // The check is run on the main thread so each refresh happens inside its state change, and the
  // log order matches the order of the changes.
  ASSERT_TRUE(h.app->run_on_main_thread([&] {
    check_for_update(h.updater());
    ran.set_value();
  }));
  // The promise is needed because the check runs on the main thread, not on this one; kPatience
  // limits how long the test waits.
  ASSERT_EQ(ran.get_future().wait_for(kPatience), std::future_status::ready);
  const std::string log = h.log();
  const std::string refreshed = "update: tray icon missing, menu not refreshed";
  const auto started = log.find("update: check started");
  const auto failed = log.find("update: check failed: feed status 500 Internal Server Error");
  ASSERT_NE(started, std::string::npos) << log;
  ASSERT_NE(failed, std::string::npos) << log;
  // This is the first refresh after the start, the one for Checking, and it must come before the
  // failure line.
  const auto checking = log.find(refreshed, started);
  EXPECT_LT(checking, failed) << log;
  // A refresh must follow the failure line: that is the return to Idle.
  EXPECT_NE(log.find(refreshed, failed), std::string::npos) << log;
  // No refresh may lie between the two. If Idle were set before the failure was logged, a refresh
  // would fall between the Checking refresh and the failure, and the two finds would differ.
  EXPECT_EQ(log.find(refreshed, checking + 1), log.find(refreshed, failed)) << log;
}

// Quitting while a check waits on the network: the check ends without a failure line or
// notification.
struct QuitCase {
  const char* name;
  // Chooses which gate is closed: the feed gate holds the first request open, the installer gate
  // holds the second, so the check is parked on the network at that stage.
  bool during_download;
};

class QuitDuringCheck : public testing::TestWithParam<QuitCase> {};

// The check is started from the menu and the test waits until the held request has reached the
// server, so quitting happens while the check is blocked on it; the check must end with no failure
// line, no notification and an Idle state.
TEST_P(QuitDuringCheck, EndsSilently) {
  UpdateHarness h;
  h.offer("1.2.0", random_bytes(1000));
  (GetParam().during_download ? h.installer_gate : h.feed_gate).close();
  // The shared_ptr keeps the updater alive, so its state can still be read after the harness has
  // quit.
  const std::shared_ptr<Updater> updater = h.updater();
  h.driver->menu_event("check-update");
  // Index 1 is the feed request and index 2 the installer request, the one the closed gate is
  // holding.
  ASSERT_TRUE(h.server.wait_for_request(GetParam().during_download ? 2 : 1));
  h.quit();
  EXPECT_EQ(h.log_count("update: check failed"), 0u) << h.log();
  EXPECT_TRUE(h.notification_titles().empty());
  EXPECT_EQ(updater->state.load(), UpdateState::Idle);
}

// The check runs without the app's quit. The gate is never opened, so join can only return if the
// stop request ends the blocked request.
TEST_P(QuitDuringCheck, AStopRequestEndsADirectCheckSilently) {
  UpdateHarness h;
  h.offer("1.2.0", random_bytes(1000));
  (GetParam().during_download ? h.installer_gate : h.feed_gate).close();
  std::stop_source stop;
  // manual_check blocks until the check ends, so it runs on its own thread while this one requests
  // the stop.
  std::thread check([&] { manual_check(h.updater(), stop.get_token()); });
  ASSERT_TRUE(h.server.wait_for_request(GetParam().during_download ? 2 : 1));
  stop.request_stop();
  check.join();
  EXPECT_EQ(h.log_count("update: check failed"), 0u) << h.log();
  EXPECT_TRUE(h.notification_titles().empty());
  EXPECT_EQ(h.updater()->state.load(), UpdateState::Idle);
  EXPECT_TRUE(h.wait_tray(idle_menu()));
}

INSTANTIATE_TEST_SUITE_P(Stages, QuitDuringCheck,
                         testing::Values(QuitCase{"feed", false}, QuitCase{"download", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// An empty override gives an empty feed address. The check does not fail on that until it tries to
// send, and it logs the failure under "feed send: ".
TEST(Check, UnparsableFeedAddressIsASendFailure) {
  HarnessConfig config;
  config.feed_override = "";
  UpdateHarness h(config);
  EXPECT_EQ(h.updater()->feed_url, "");
  check_for_update(h.updater());
  EXPECT_EQ(h.log_count("update: check failed: feed send: "), 1u) << h.log();
}

// Every body must end in exactly one failure line, leave the state Idle, fetch no installer and
// start no process.
TEST(Check, HostileFeedBodiesNeverCrashOrDownload) {
  UpdateHarness h;
  const std::string url = h.installer_url("2.0.0");
  // The bodies are: NUL bytes; 3 << 20 = 3,145,728 bracket characters, which trip the feed-size
  // cap; deeply nested arrays; a file: URL; a host with a name appended after the allowed domain;
  // userinfo placed before '@'; a version with a trailing tab; and a size of 2^64 − 1.
  const std::string bodies[] = {
      std::string("\0\0\0", 3),
      std::string(3 << 20, '['),  // larger than any feed
      "[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[",
      R"({"version":"2.0.0","url":"file:///etc/passwd","sha256":")" + kSha + R"(","size":1})",
      R"({"version":"2.0.0","url":"https://download.velto.work.evil/downloads/a.exe","sha256":")" +
          kSha + R"(","size":1})",
      R"({"version":"2.0.0","url":"https://download.velto.work@evil/downloads/a.exe","sha256":")" +
          kSha + R"(","size":1})",
      R"({"version":"2.0.0\t","url":")" + url + R"(","sha256":")" + kSha + R"(","size":1})",
      R"({"version":"2.0.0","url":")" + url + R"(","sha256":")" + kSha +
          R"(","size":18446744073709551615})",
  };
  // One harness serves all bodies in turn. An installer is always on offer, so any body that got
  // through to a download would show up as an installer request.
  for (const std::string& body : bodies) {
    h.set_feed(body);
    h.set_installer("x");
    check_for_update(h.updater());
    EXPECT_EQ(h.updater()->state.load(), UpdateState::Idle);
  }
  // One failure per body; beyond that, exactly one body gets as far as the file-name check and
  // exactly one trips the size cap.
  EXPECT_EQ(h.log_count("update: check failed: "), std::size(bodies)) << h.log();
  EXPECT_EQ(h.log_count("update: check failed: installer file name not allowed: "), 1u);
  EXPECT_EQ(h.log_count("update: check failed: feed body: larger than"), 1u);
  EXPECT_EQ(h.installer_requests(), 0u);
  EXPECT_TRUE(h.driver->processes().empty());
}

// The state file records a refusal of 1.2.0 made an hour ago (now − 3600), which is inside the
// window. The manual check therefore logs the skip, posts one notification, downloads nothing and
// stays Idle.
TEST(Check, RefusalFromTheStateFileSkipsTheVersion) {
  HarnessConfig config;
  config.state_file =
      R"({"version":"1.2.0","refused_at":)" + std::to_string(unix_now_secs() - 3600) + "}";
  UpdateHarness h(config);
  h.offer("1.2.0", random_bytes(100));
  manual_check(h.updater());
  EXPECT_EQ(h.log_count("update: 1.2.0 refused within 24h, skip"), 1u) << h.log();
  EXPECT_TRUE(h.wait_until([&] { return h.notification_titles().size() == 1; }));
  EXPECT_EQ(h.notification_titles()[0], "1.2.0 已推迟升级");
  EXPECT_EQ(h.driver->notifications()[0].body, "24 小时内不再提示，之后可以在托盘里重新检查。");
  EXPECT_EQ(h.installer_requests(), 0u);
  EXPECT_EQ(h.updater()->state.load(), UpdateState::Idle);
}

// Two records that no longer hold. A refusal exactly 86400 s old has lapsed, so the window is
// strictly shorter than 24 hours. "1.2.0 " with a trailing space does not match the offered
// "1.2.0", because versions are compared as written. In both cases the installer is fetched once.
TEST(Check, RefusalOfExactly24HoursOrAnotherTextNoLongerHolds) {
  for (const std::string& state :
       {R"({"version":"1.2.0","refused_at":)" + std::to_string(unix_now_secs() - 86400) + "}",
        R"({"version":"1.2.0 ","refused_at":)" + std::to_string(unix_now_secs()) + "}"}) {
    HarnessConfig config;
    config.state_file = state;
    UpdateHarness h(config);
    h.offer("1.2.0", random_bytes(100));
    check_for_update(h.updater());
    EXPECT_EQ(h.log_count("refused within 24h"), 0u) << h.log();
    EXPECT_EQ(h.installer_requests(), 1u);
  }
}

// "{}" is valid JSON that lacks a version, so the file was read: that is logged with its reason
// and treated as no refusal. Bytes that do not form text leave no such line. Neither case sets a
// refusal.
TEST(Check, UnreadableStateFileIsLoggedOnlyWhenItWasRead) {
  HarnessConfig config;
  config.state_file.emplace("{}");
  UpdateHarness h(config);
  EXPECT_EQ(h.log_count("update: refusal state unreadable (missing field `version`"), 1u)
      << h.log();
  EXPECT_EQ(h.log_count(", treated as none"), 1u);
  EXPECT_FALSE(h.updater()->refusal);

  HarnessConfig garbage;
  garbage.state_file.emplace("\xff\xfe\x00");
  UpdateHarness g(garbage);
  EXPECT_EQ(g.log_count("refusal state unreadable"), 0u);
  EXPECT_FALSE(g.updater()->refusal);
}

// A state file of the cap's length holds its record, blanks after it included; one byte
// more is not a state this program wrote, and that is said.
TEST(Check, StateFileUpToTheCapIsReadAndPastItIsUnreadable) {
  // The record is padded with spaces up to exactly the cap, then to the cap plus one. This needs
  // the cap to be at least the record's length, since the size difference is unsigned.
  const std::string record =
      R"({"version":"1.2.0","refused_at":)" + std::to_string(unix_now_secs()) + "}";
  for (const std::uint64_t size : {MAX_STATE_FILE_BYTES, MAX_STATE_FILE_BYTES + 1}) {
    const bool past = size > MAX_STATE_FILE_BYTES;
    SCOPED_TRACE(size);
    HarnessConfig config;
    config.state_file = record + std::string(size - record.size(), ' ');
    UpdateHarness h(config);
    // The updater must exist even when the state file is rejected.
    ASSERT_TRUE(h.updater());
    // A refusal is loaded only while the file is within the cap, so the trailing blanks after the
    // record are accepted.
    EXPECT_EQ(h.updater()->refusal.has_value(), !past);
    EXPECT_EQ(h.log_count("update: refusal state unreadable (larger than " +
                          std::to_string(MAX_STATE_FILE_BYTES) + " bytes), treated as none"),
              past ? 1u : 0u)
        << h.log().substr(0, 2000);
  }
}

// Something other than a regular file named update-state.json: start-up neither waits on it
// nor reads it into memory, and, as for any unreadable file, nothing is logged.
struct StateFileCase {
  const char* name;
  // Creates the special file at the given path before the harness starts.
  std::function<void(const std::filesystem::path&)> make;
};

class SpecialStateFile : public testing::TestWithParam<StateFileCase> {};

// Neither a FIFO nor a link to /dev/zero may stall start-up or yield a refusal, and neither may
// write a "refusal state" line.
TEST_P(SpecialStateFile, StartsWithoutARefusal) {
  const std::string state = "roaming/velto-note-desktop/update-state.json";
  HarnessConfig config;
  // prepare runs on the empty root before the updater starts, so the special file is already in
  // place when the state is loaded.
  config.prepare = [&](const std::filesystem::path& root) {
    std::filesystem::create_directories((root / state).parent_path());
    GetParam().make(root / state);
  };
  // The harness waits for set-up; a FIFO that held it is let go so the test can end.
  UpdateHarness h(config);
  release_fifo(h.root() / state);
  ASSERT_TRUE(h.updater());
  EXPECT_FALSE(h.updater()->refusal);
  EXPECT_EQ(h.log_count("refusal state"), 0u) << h.log();
  EXPECT_TRUE(h.wait_tray(idle_menu()));
}

INSTANTIATE_TEST_SUITE_P(Kinds, SpecialStateFile,
                         testing::Values(StateFileCase{"fifo",
                                                       [](const std::filesystem::path& p) {
                                                         ASSERT_TRUE(make_fifo(p));
                                                       }},
                                         StateFileCase{"link_to_dev_zero",
                                                       [](const std::filesystem::path& p) {
                                                         // /dev/zero yields bytes without end, so reading it
                                                         // whole would never finish.
                                                         std::filesystem::create_symlink(
                                                             "/dev/zero", p);
                                                       }}),
                         [](const auto& info) { return std::string(info.param.name); });

// Eight manual checks start together while the feed request is held. Only one may start; the other
// seven must be turned away at once, each with a notification of its own.
TEST(Gate, ConcurrentChecksAdmitExactlyOne) {
  UpdateHarness h;
  h.offer("1.0.0", "x");
  h.feed_gate.close();
  constexpr int kChecks = 8;
  // The latch releases all threads together, so the checks overlap as much as possible.
  test::Latch start(kChecks);
  std::vector<std::thread> checks;
  for (int i = 0; i < kChecks; ++i) {
    checks.emplace_back([&] {
      (void)start.arrive_and_wait();  // late or not, each check still runs
      manual_check(h.updater());
    });
  }
  // All seven skip lines appear while the admitted check is still held at the gate, which proves
  // the others did not wait for it.
  EXPECT_TRUE(h.wait_until([&] {
    return h.log_count("update: skip check, already Checking") == kChecks - 1;
  })) << h.log();
  // While Checking, the check item is disabled and its text replaced.
  EXPECT_TRUE(h.wait_tray(idle_menu("check-update:正在检查…:disabled")));
  h.feed_gate.open();
  // The threads are joined only after the gate opens, because the admitted check is blocked on it
  // until then.
  for (std::thread& t : checks) t.join();
  EXPECT_EQ(h.log_count("update: check started"), 1u);
  EXPECT_EQ(h.feed_requests(), 1u);
  // Eight notifications: seven "busy" notices and one up-to-date result.
  EXPECT_TRUE(h.wait_until([&] { return h.notification_titles().size() == kChecks; }));
  const std::vector<std::string> titles = h.notification_titles();
  EXPECT_EQ(count_of(titles, "正在检查更新"), kChecks - 1u);
  EXPECT_EQ(count_of(titles, "已是最新版本 1.0.0"), 1u);
  for (const auto& n : h.driver->notifications()) {
    if (n.title == "正在检查更新") {
      EXPECT_EQ(n.body, "上一轮检查还没结束，稍等一下。");
    }
  }
  EXPECT_TRUE(h.wait_tray(idle_menu()));
}

// While Downloading, an automatic check only logs the skip, and a manual check logs it and posts
// one notification. Once the download is let through, it finishes with the install prompt.
TEST(Gate, WhileDownloadingManualNotifiesAndAutomaticOnlyLogs) {
  UpdateHarness h;
  h.offer("1.2.0", random_bytes(1000));
  h.installer_gate.close();
  std::thread running([&] { check_for_update(h.updater()); });
  // Waiting for this line puts the state in Downloading before the other two checks arrive.
  ASSERT_TRUE(h.wait_log("update: downloading 1.2.0 ..."));
  EXPECT_TRUE(h.wait_tray(idle_menu("check-update:正在下载…:disabled")));
  check_for_update(h.updater());
  EXPECT_EQ(h.log_count("update: skip check, already Downloading"), 1u);
  manual_check(h.updater());
  EXPECT_EQ(h.log_count("update: skip check, already Downloading"), 2u);
  // Only the manual check posts the busy notification, so exactly one is expected.
  EXPECT_TRUE(h.wait_until([&] { return count_of(h.notification_titles(), "正在检查更新") == 1; }));
  h.installer_gate.open();
  running.join();
  EXPECT_TRUE(h.wait_dialog());
}

// In Ready, a manual check never asks the feed; it shows the prompt again, unless the prompt is
// already on screen.
TEST(Gate, WhileReadyAManualCheckPromptsAgainUnlessOnScreen) {
  UpdateHarness h;
  h.offer("1.2.0", random_bytes(1000));
  check_for_update(h.updater());
  std::optional<shell::headless::DialogView> dialog = h.wait_dialog();
  ASSERT_TRUE(dialog);

  // The prompt is still open, so this check only logs the two skip lines.
  manual_check(h.updater());
  EXPECT_EQ(h.log_count("update: skip check, already Ready"), 1u);
  EXPECT_EQ(h.log_count("update: install prompt already on screen, skip"), 1u);
  EXPECT_EQ(count_of(h.notification_titles(), "青禾笺 1.2.0 已下载"), 1u);

  // An install that cannot start leaves the state Ready with its installer pending.
  h.driver->fail(shell::headless::Op::ProcessStart, "no such program");
  ASSERT_TRUE(h.driver->answer_dialog(dialog->id, {shell::DialogAnswer::Kind::Ok, ""}));
  EXPECT_EQ(h.log_count("update: spawn installer failed: spawn launcher: no such program"), 1u)
      << h.log();
  EXPECT_EQ(h.updater()->state.load(), UpdateState::Ready);

  // The first prompt was answered, so nothing is on screen and this manual check brings the dialog
  // back.
  manual_check(h.updater());
  EXPECT_EQ(h.log_count("update: skip check, already Ready"), 2u);
  EXPECT_TRUE(h.wait_dialog());
  EXPECT_EQ(count_of(h.notification_titles(), "青禾笺 1.2.0 已下载"), 2u);
  // Both manual checks stopped at the Ready gate; only the first automatic check reached the feed.
  EXPECT_EQ(h.feed_requests(), 1u);
}

TEST(AutoLoop, WaitsTheDelayOnceThenTheIntervalAfterEachFinishedCheck) {
  // One call to the sleep hook: the duration it was asked for, and the counts and state at that
  // moment.
  struct Wait {
    std::chrono::milliseconds duration;
    std::size_t started;   // checks begun before this wait
    std::size_t finished;  // checks that had reached their outcome
    UpdateState state;
    // A defaulted comparison, so the recorded vector can be compared to the expected one in a
    // single check.
    bool operator==(const Wait&) const = default;
  };
  // The loop can call sleep while the harness is still being built, so the hook waits for the
  // harness pointer through a shared future.
  std::promise<UpdateHarness*> harness;
  std::shared_future<UpdateHarness*> ready = harness.get_future().share();
  std::mutex mutex;
  std::vector<Wait> waits;
  std::promise<void> done;
  HarnessConfig config;
  config.timings.first_check_delay = 7s;
  config.timings.check_interval = 11s;
  // Returning true lets the loop continue; returning false ends it the way a stop request does.
  config.timings.sleep = [&](std::stop_token, std::chrono::milliseconds duration) {
    // If the harness is never published, the hook ends the loop instead of blocking.
    if (ready.wait_for(kPatience) != std::future_status::ready) return false;
    UpdateHarness& h = *ready.get();
    std::lock_guard lock(mutex);
    waits.push_back({duration, h.log_count("update: check started"),
                     h.log_count("update: already up to date"), h.updater()->state.load()});
    // Three waits are recorded: the first delay, then one after each of two checks.
    if (waits.size() < 3) return true;
    done.set_value();
    return false;  // as a stop request would
  };
  UpdateHarness h(config);
  h.offer("1.0.0", "x");
  harness.set_value(&h);
  ASSERT_EQ(done.get_future().wait_for(kPatience), std::future_status::ready);
  std::lock_guard lock(mutex);
  // The first wait is 7 s with nothing started; each later wait is 11 s and begins only once every
  // started check has reached its outcome and the state is Idle. The interval is therefore counted
  // from the end of a check.
  EXPECT_EQ(waits, (std::vector<Wait>{{7s, 0, 0, UpdateState::Idle},
                                      {11s, 1, 1, UpdateState::Idle},
                                      {11s, 2, 2, UpdateState::Idle}}));
  // The loop ends at the third wait, before a third check, which leaves two feed requests.
  EXPECT_EQ(h.feed_requests(), 2u);
}

// With real waits of 10 ms and 20 ms, at least three automatic checks run, and their up-to-date
// outcomes post no notifications.
TEST(AutoLoop, ChecksAfterTheDelayAndThenEveryIntervalWithoutNotifications) {
  HarnessConfig config;
  config.timings.first_check_delay = 10ms;
  config.timings.check_interval = 20ms;
  UpdateHarness h(config);
  h.offer("1.0.0", "x");
  EXPECT_TRUE(h.wait_until([&] { return h.feed_requests() >= 3; }));
  EXPECT_TRUE(h.notification_titles().empty());
}

}  // namespace
}  // namespace velto::test
