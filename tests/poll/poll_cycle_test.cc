/*
 * Drives single poll cycles against a local fake service and a headless shell, then checks which
 * notifications were shown, which delivery ids the shared state remembers, which requests went out
 * and what reached the log. Each PollCycle test gets a fresh shell, service, shared state and
 * client, and cycle() runs one poll_cycle over them. A test moves the state forward by calling
 * cycle() again, changing the served replies or cookies in between. The later tests feed cycle
 * outcomes into record_cycle_outcome with a PollTaskState to check which failures and recoveries
 * are logged and which repeats stay silent.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "poll/poll_cycle.h"
#include "poll_harness.h"

namespace velto {
namespace {

using test::inbox_body;
using test::log_messages;
using test::Reply;
using test::unread_items;

// Builds an already-read item carrying only an id; its texts stay at their defaults.
InboxItem read_item(std::string id) {
  InboxItem item;
  item.delivery_id = std::move(id);
  item.unread = false;
  return item;
}

std::vector<std::string> ids_of(const std::vector<InboxItem>& items) {
  std::vector<std::string> ids;
  for (const InboxItem& item : items) ids.push_back(item.delivery_id);
  return ids;
}

class PollCycle : public ::testing::Test {
 protected:
  // Because this runs after every fixture test, the check covers each scenario below; the full id
  // is what the default orgs reply returns, while log lines carry only its first eight characters,
  // "org-0001".
  void TearDown() override {
    // Neither the session nor whole ids ever reach the log.
    for (const std::string& line : log_messages()) {
      EXPECT_EQ(line.find("s3cr3t"), std::string::npos) << line;
      EXPECT_EQ(line.find("org-0001-aaaa"), std::string::npos) << line;
    }
  }

  // One poll_cycle with default options over the fixture's app, service address, shared state and
  // client; the client is dereferenced as it stands, so each test relies on its build having
  // succeeded.
  Status cycle() { return poll_cycle({}, shell.app(), service.address(), shared, *client); }

  // Answers every inbox request with these items from now on.
  void serve(const std::vector<InboxItem>& items) { service.inbox({{200, inbox_body(items)}}); }

  // A first successful cycle over an empty inbox: from then on everything is unseen.
  void start_remembering() {
    serve({});
    ASSERT_TRUE(cycle());
  }

  // Copies the remembered ids under their lock; before any successful cycle seen_ids is an empty
  // optional and this returns an empty list, so ASecondRejectionEndsTheCycle checks the optional
  // directly instead.
  std::vector<std::string> seen() {
    std::lock_guard lock(shared.seen_mutex);
    return shared.seen_ids.value_or(std::vector<std::string>{});
  }

  // Every notification the headless driver has recorded so far, across cycles, so later
  // expectations also list the earlier titles.
  std::vector<std::string> shown_titles() {
    std::vector<std::string> titles;
    for (const auto& shown : shell.driver().notifications()) titles.push_back(shown.title);
    return titles;
  }

  test::ShellHarness shell;
  test::FakeService service;
  PollShared shared;
  Result<net::HttpClient> client = net::HttpClient::build({});
};

TEST_F(PollCycle, FirstSuccessOnlyRemembersWhatIsThere) {
  const std::vector<InboxItem> items = unread_items("first", 5);
  serve(items);
  // No cycle has succeeded yet, so this one records all five ids without showing any of them.
  ASSERT_TRUE(cycle());
  EXPECT_TRUE(shown_titles().empty());
  EXPECT_EQ(seen(), ids_of(items));
  // The second cycle finds all five already remembered, so still nothing is shown.
  ASSERT_TRUE(cycle());
  EXPECT_TRUE(shown_titles().empty());
  EXPECT_EQ(seen(), ids_of(items));
  // The organisation is fetched once and cached; a routine cycle logs nothing.
  EXPECT_EQ(service.orgs_count(), 1);
  EXPECT_EQ(log_messages(), std::vector<std::string>{"org resolved: org-0001"});

  // Three requests: one orgs lookup, then the inbox of each cycle; the cached org is not fetched
  // again.
  const std::vector<test::RecordedRequest> requests = service.requests();
  ASSERT_EQ(requests.size(), 3u);
  for (const test::RecordedRequest& request : requests) {
    // The cookies go out in the order the harness set them, joined by "; ", with an '=' inside a
    // value kept as it is.
    EXPECT_EQ(request.header("Cookie"), "session=s3cr3t-value; csrftoken=tok=en");
    EXPECT_EQ(request.header("Accept"), "application/json");
  }
  // The organisation header carries the full id even though the log shows only its prefix.
  EXPECT_EQ(requests[1].header("X-Org-Id"), "org-0001-aaaa");
  EXPECT_EQ(requests[2].query, "unread=1");
}

TEST_F(PollCycle, TheFirstComparisonRemembersReadItemsToo) {
  serve({read_item("read-1"), unread_items("u", 1)[0], read_item("read-2")});
  // A first cycle remembers read and unread items alike, in response order.
  ASSERT_TRUE(cycle());
  EXPECT_EQ(seen(), (std::vector<std::string>{"read-1", "u0", "read-2"}));
  // The same deliveries marked unread later were there at the start: never shown.
  std::vector<InboxItem> again = unread_items("u", 1);
  for (const char* id : {"read-1", "read-2"}) {
    InboxItem item = again[0];
    item.delivery_id = id;
    again.push_back(item);
  }
  serve(again);
  ASSERT_TRUE(cycle());
  EXPECT_TRUE(shown_titles().empty());
}

TEST_F(PollCycle, ShowsThreeACycleInResponseOrderAndTheRestNext) {
  start_remembering();
  const std::vector<InboxItem> items = unread_items("new", 5);
  serve(items);
  // Of five unseen unread items only new0 to new2 are shown, and only those three are remembered,
  // so new3 and new4 stay unseen for the next cycle.
  ASSERT_TRUE(cycle());
  EXPECT_EQ(shown_titles(), (std::vector<std::string>{"title new0", "title new1", "title new2"}));
  EXPECT_EQ(seen(), (std::vector<std::string>{"new0", "new1", "new2"}));
  // The second cycle skips the three remembered ids and shows the other two, appending to the
  // driver's list.
  ASSERT_TRUE(cycle());
  EXPECT_EQ(shown_titles(), (std::vector<std::string>{"title new0", "title new1", "title new2",
                                                      "title new3", "title new4"}));
  const auto notes = shell.driver().notifications();
  EXPECT_EQ(notes[3].body, "body new3");
  EXPECT_EQ(seen(), ids_of(items));
}

TEST_F(PollCycle, AFourthUnreadEndsTheScanAndReadItemsAreOnlyRemembered) {
  start_remembering();
  std::vector<InboxItem> items = unread_items("u", 5);
  items[1].unread = false;
  items.push_back(read_item("u5"));
  serve(items);
  // Trace: u0 shown (1), u1 read so only remembered, u2 shown (2), u3 shown (3), then u4 is the
  // fourth unseen unread and ends the scan before u5 is reached.
  ASSERT_TRUE(cycle());
  EXPECT_EQ(shown_titles(), (std::vector<std::string>{"title u0", "title u2", "title u3"}));
  // Nothing after the fourth unread counts in this cycle, not even a read item.
  EXPECT_EQ(seen(), (std::vector<std::string>{"u0", "u1", "u2", "u3"}));
  // Now u0 to u3 are remembered and no longer count, so u4 is shown and the read u5 behind it is
  // remembered.
  ASSERT_TRUE(cycle());
  EXPECT_EQ(shown_titles(),
            (std::vector<std::string>{"title u0", "title u2", "title u3", "title u4"}));
  EXPECT_EQ(seen(), (std::vector<std::string>{"u0", "u1", "u2", "u3", "u4", "u5"}));
}

TEST_F(PollCycle, ItemsWithoutDeliveryIdAreNeitherShownNorRemembered) {
  start_remembering();
  std::vector<InboxItem> items = unread_items("x", 2);
  items[0].delivery_id = "";
  items.push_back(read_item(""));
  serve(items);
  // Only x1 has an id; the unread x0 with an empty id and the read item with an empty id are
  // skipped entirely.
  ASSERT_TRUE(cycle());
  EXPECT_EQ(shown_titles(), std::vector<std::string>{"title x1"});
  EXPECT_EQ(seen(), std::vector<std::string>{"x1"});
}

TEST_F(PollCycle, RemembersTheNewest200) {
  const std::vector<InboxItem> items = unread_items("i", 250);
  serve(items);
  // A first cycle over 250 ids keeps only the last 200 in response order, i50 to i249.
  ASSERT_TRUE(cycle());
  const std::vector<std::string> all = ids_of(items);
  EXPECT_EQ(seen(), std::vector<std::string>(all.begin() + 50, all.end()));
}

TEST_F(PollCycle, AnUnseenIdTwiceIsShownTwiceAndRememberedOnce) {
  start_remembering();
  std::vector<InboxItem> items = unread_items("dup", 1);
  items.push_back(items[0]);
  serve(items);
  // Both copies of the unseen id are shown within this cycle, yet the id is stored once.
  ASSERT_TRUE(cycle());
  EXPECT_EQ(shown_titles(), (std::vector<std::string>{"title dup0", "title dup0"}));
  EXPECT_EQ(seen(), std::vector<std::string>{"dup0"});
}

TEST_F(PollCycle, NotificationsCarryOnlyTheirTextsAndLogIdPrefixes) {
  start_remembering();
  InboxItem item;
  item.delivery_id = "delivery-0123456789";
  item.title = "  ";
  item.body = "\t";
  item.preview = "两个\n 词";
  serve({item});
  // Drops the lines of start_remembering so only this cycle's log is compared.
  test::clear_log();
  // A blank title falls back to a fixed title, a blank body falls back to the preview with each
  // whitespace run collapsed to one space, and the log keeps the id's first eight characters,
  // "delivery".
  ASSERT_TRUE(cycle());
  const auto notes = shell.driver().notifications();
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].title, "青禾笺");
  EXPECT_EQ(notes[0].body, "两个 词");
  EXPECT_EQ(log_messages(), std::vector<std::string>{"notification shown delivery=delivery"});
}

TEST_F(PollCycle, AFailedNotificationIsLoggedAndNotTriedAgain) {
  start_remembering();
  shell.driver().fail(shell::headless::Op::Notification, "denied");
  serve(unread_items("abcdefghijk", 2));
  test::clear_log();
  // Both notifications fail and are logged, yet their ids are remembered.
  ASSERT_TRUE(cycle());
  shell.driver().clear_failure(shell::headless::Op::Notification);
  // With the failure cleared, nothing is shown: both ids are already seen, so a failed
  // notification is not retried.
  ASSERT_TRUE(cycle());
  EXPECT_TRUE(shell.driver().notifications().empty());
  // The two lines read the same because the ids differ only after the eighth character.
  EXPECT_EQ(log_messages(),
            (std::vector<std::string>{"notification failed delivery=abcdefgh err=denied",
                                      "notification failed delivery=abcdefgh err=denied"}));
  EXPECT_EQ(seen(), (std::vector<std::string>{"abcdefghijk0", "abcdefghijk1"}));
}

TEST_F(PollCycle, ARejectedOrganisationIsFetchedAgainOnce) {
  // A cached organisation skips the initial lookup, so the single orgs request counted below is
  // the refresh.
  shared.org_id = "org-old-0000";
  // The empty id in the list is passed over and org-new-1111 is taken.
  service.orgs({{200, test::orgs_body({"", "org-new-1111"})}});
  service.inbox({{403, "Forbidden"}, {200, inbox_body(unread_items("a", 1))}});
  // Requests: inbox with the old id (403), orgs, inbox with the new id (200).
  ASSERT_TRUE(cycle());
  EXPECT_EQ(service.orgs_count(), 1);
  EXPECT_EQ(service.inbox_count(), 2);
  // The refresh logs its reason and the rejected reply's body instead of an "org resolved" line.
  EXPECT_EQ(log_messages(),
            std::vector<std::string>{"org refreshed after status 403 Forbidden body=Forbidden"});
  const std::vector<test::RecordedRequest> requests = service.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].header("X-Org-Id"), "org-old-0000");
  EXPECT_EQ(requests[2].header("X-Org-Id"), "org-new-1111");
  std::lock_guard lock(shared.org_mutex);
  EXPECT_EQ(shared.org_id, "org-new-1111");
}

// Only 400 and 403 mean that the cached organisation is no longer the user's.
class InboxStatus : public PollCycle, public ::testing::WithParamInterface<int> {};

TEST_P(InboxStatus, RefreshesTheOrganisationOnlyFor400And403) {
  const int status = GetParam();
  const bool refresh = status == 400 || status == 403;
  service.inbox({{status, "no"}, {200, inbox_body({})}});
  const Status outcome = cycle();
  // With no cached org each cycle starts with a lookup, so a refresh brings the orgs count to 2;
  // any other status ends the cycle after one inbox request with "status <code and reason>
  // body=<body>".
  EXPECT_EQ(service.orgs_count(), refresh ? 2 : 1);
  EXPECT_EQ(service.inbox_count(), refresh ? 2 : 1);
  EXPECT_EQ(static_cast<bool>(outcome), refresh);
  if (!refresh) {
    EXPECT_EQ(outcome, std::unexpected(fmt::format("status {} body=no", net::status_text(status))));
  }
}

// 401, 404 and 500 stand for the statuses that must not trigger a refresh.
INSTANTIATE_TEST_SUITE_P(Statuses, InboxStatus, ::testing::Values(400, 401, 403, 404, 500));

TEST_F(PollCycle, ASecondRejectionEndsTheCycle) {
  shared.org_id = "org-old-0000";
  service.orgs({{200, test::orgs_body({"org-new-1111"})}});
  service.inbox({{400, "bad org"}, {403, "still  not\nyours"}});
  // Only one refresh per cycle: the second rejection ends it, and the double space and newline in
  // its body collapse to single spaces.
  EXPECT_EQ(cycle(), std::unexpected("status 403 Forbidden body=still not yours"));
  EXPECT_EQ(service.orgs_count(), 1);
  EXPECT_EQ(service.inbox_count(), 2);
  EXPECT_EQ(log_messages(),
            std::vector<std::string>{"org refreshed after status 400 Bad Request body=bad org"});
  {
    std::lock_guard lock(shared.org_mutex);
    EXPECT_EQ(shared.org_id, "org-new-1111");
  }
  // A failed cycle does not start remembering, so seen_ids stays empty.
  EXPECT_FALSE(shared.seen_ids);
}

TEST_F(PollCycle, AFailedRefreshEndsTheCycleWithItsOwnText) {
  shared.org_id = "org-old-0000";
  service.orgs({{200, "{}"}});
  service.inbox({{403, "Forbidden"}});
  // The refresh's own message replaces the inbox status; the cached org stays and the inbox is not
  // asked again.
  EXPECT_EQ(cycle(), std::unexpected("no org for this account (开户未完成?)"));
  EXPECT_EQ(service.inbox_count(), 1);
  // A failed refresh writes no log line.
  EXPECT_TRUE(log_messages().empty());
  std::lock_guard lock(shared.org_mutex);
  EXPECT_EQ(shared.org_id, "org-old-0000");
}

TEST_F(PollCycle, OtherInboxFailuresEndTheCycleWithoutARefresh) {
  service.inbox({{500, "oops"}});
  EXPECT_EQ(cycle(), std::unexpected("status 500 Internal Server Error body=oops"));
  EXPECT_EQ(service.orgs_count(), 1);
  EXPECT_EQ(service.inbox_count(), 1);
  // orgs() also resets the orgs counter; clearing org_id forces a fresh lookup, whose failure text
  // names the status but not the body.
  service.orgs({{401, "who?"}});
  shared.org_id.reset();
  EXPECT_EQ(cycle(), std::unexpected("orgs status 401 Unauthorized"));
}

TEST_F(PollCycle, StepsBeforeTheRequestsFailWithTheirTexts) {
  // An empty cookie set and a failing cookie query each end the cycle before any request is sent.
  shell.driver().set_cookies({});
  EXPECT_EQ(cycle(), std::unexpected("no session cookies yet (未登录)"));
  shell.driver().fail(shell::headless::Op::CookieQuery, "webview busy");
  EXPECT_EQ(cycle(), std::unexpected("cookies: webview busy"));
  EXPECT_TRUE(service.requests().empty());
}

TEST(PollCycleWithoutWindow, FailsAsMainWindowMissing) {
  // Built outside the fixture because the harness must omit the main window.
  test::ShellHarness shell(false);
  PollShared shared;
  Result<net::HttpClient> client = net::HttpClient::build({});
  ASSERT_TRUE(client);
  EXPECT_EQ(poll_cycle({}, shell.app(), test::address_at("http://127.0.0.1:9"), shared, *client),
            std::unexpected("main window missing"));
}

TEST_F(PollCycle, MissingCookiesAreLoggedOnceUntilASuccess) {
  PollTaskState state;
  shell.driver().set_cookies({});
  // Trace: cycle 1 logs the missing cookies and sets the flag; cycle 2 repeats them silently.
  record_cycle_outcome(state, cycle());
  record_cycle_outcome(state, cycle());
  shell.driver().set_cookies({{"session", "s3cr3t-value"}});
  // Cookies are back but the inbox answers 502: logged, and since only a success clears the flag,
  // the next missing-cookie cycle stays silent.
  service.inbox({{502, ""}});
  record_cycle_outcome(state, cycle());
  shell.driver().set_cookies({});
  record_cycle_outcome(state, cycle());
  shell.driver().set_cookies({{"session", "s3cr3t-value"}});
  serve({});
  // The first success logs its first-success line, then the recovery; the next success logs
  // nothing.
  record_cycle_outcome(state, cycle());
  record_cycle_outcome(state, cycle());
  shell.driver().set_cookies({});
  // Missing cookies are logged again because the recovery cleared the flag; the repeat after it is
  // silent.
  record_cycle_outcome(state, cycle());
  record_cycle_outcome(state, cycle());
  shell.driver().set_cookies({{"session", "s3cr3t-value"}});
  // This recovery logs only its recovery line, since a success already happened.
  record_cycle_outcome(state, cycle());
  EXPECT_EQ(log_messages(), (std::vector<std::string>{
                                "poll skipped: no session cookies yet (未登录)",
                                "org resolved: org-0001",
                                "poll skipped: status 502 Bad Gateway body=",
                                "first successful inbox poll (session cookie found)",
                                "session cookies recovered, polling resumed",
                                "poll skipped: no session cookies yet (未登录)",
                                "session cookies recovered, polling resumed",
                            }));
}

// Only a failure for lack of cookies sets the flag that silences its repeats.
struct OutcomeCase {
  const char* name;
  std::vector<Status> outcomes;
  std::vector<std::string> logged;
};

class CycleOutcomes : public ::testing::TestWithParam<OutcomeCase> {};

// Each case feeds its outcomes into one fresh state and compares all logged lines in order.
TEST_P(CycleOutcomes, AreLoggedAsTheFlagsSay) {
  test::clear_log();
  PollTaskState state;
  for (const Status& outcome : GetParam().outcomes) record_cycle_outcome(state, outcome);
  EXPECT_EQ(log_messages(), GetParam().logged);
}

// An empty Status is a success.
const Status kOk{};
const Status kNoCookies = std::unexpected(std::string("no session cookies yet (未登录)"));
const Status kDown = std::unexpected(std::string("send: Couldn't connect to server"));
const Status kNoWindow = std::unexpected(std::string("main window missing"));

INSTANTIATE_TEST_SUITE_P(
    Sequences, CycleOutcomes,
    ::testing::Values(OutcomeCase{"other_failures_leave_the_flag_clear",
                                  {kDown, kNoWindow, kNoCookies, kNoCookies},
                                  {"poll skipped: send: Couldn't connect to server",
                                   "poll skipped: main window missing",
                                   "poll skipped: no session cookies yet (未登录)"}},
                      OutcomeCase{"a_success_after_other_failures_is_no_recovery",
                                  {kDown, kOk, kDown, kOk},
                                  {"poll skipped: send: Couldn't connect to server",
                                   "first successful inbox poll (session cookie found)",
                                   "poll skipped: send: Couldn't connect to server"}},
                      OutcomeCase{"other_failures_keep_a_set_flag",
                                  {kNoCookies, kDown, kNoCookies, kOk, kOk},
                                  {"poll skipped: no session cookies yet (未登录)",
                                   "poll skipped: send: Couldn't connect to server",
                                   "first successful inbox poll (session cookie found)",
                                   "session cookies recovered, polling resumed"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PollCycle, ARecoveringCycleLogsItsNotificationsBeforeTheRecovery) {
  start_remembering();
  PollTaskState state;
  // Marks a success as already seen, so the recovery below logs no first-success line.
  state.had_success = true;
  shell.driver().set_cookies({});
  test::clear_log();
  record_cycle_outcome(state, cycle());
  // A cookie store that fails is another kind of failure: logged, the flag stays.
  shell.driver().fail(shell::headless::Op::CookieQuery, "webview busy");
  record_cycle_outcome(state, cycle());
  shell.driver().clear_failure(shell::headless::Op::CookieQuery);
  // Cookies still missing and the flag still set: this repeat is silent.
  record_cycle_outcome(state, cycle());
  shell.driver().set_cookies({{"session", "s3cr3t-value"}});
  serve(unread_items("back-again-", 1));
  // The notification is logged during the cycle, before record_cycle_outcome logs the recovery.
  record_cycle_outcome(state, cycle());
  EXPECT_EQ(log_messages(), (std::vector<std::string>{
                                "poll skipped: no session cookies yet (未登录)",
                                "poll skipped: cookies: webview busy",
                                "notification shown delivery=back-aga",
                                "session cookies recovered, polling resumed",
                            }));
}

}  // namespace
}  // namespace velto
