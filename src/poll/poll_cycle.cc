/*
 * Runs one inbox poll: the web view's cookies become a Cookie header, then the organisation id is
 * resolved (cached in PollShared after a lookup), then the unread inbox is fetched and unseen
 * items are notified. Each PollShared lock is held only for a copy or an update, never across a
 * request. An inbox failure starting "status 400" or "status 403" triggers one new organisation
 * lookup and one retry. record_cycle_outcome turns outcomes into log lines and keeps flags so
 * repeated missing-cookie failures stay quiet.
 */
#include "poll/poll_cycle.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "app/log.h"
#include "app/main_window.h"
#include "poll/inbox_notification.h"
#include "poll/inbox_requests.h"
#include "poll/seen_ids.h"

namespace velto {
namespace {

// The web view's cookies for the start page as one Cookie header value.
Result<std::string> session_cookie_header(const shell::App& app, const net::Url& page) {
  std::optional<MainWindow> main = get_main_window(app);
  if (!main) return fail("main window missing");
  // Blocks this worker until the main thread answers.
  Result<std::vector<shell::Cookie>> cookies = main->webview->cookies_for_url(page);
  if (!cookies) return fail(fmt::format("cookies: {}", cookies.error()));
  // record_cycle_outcome matches this text's "no session cookies" prefix, so changing it ends the
  // quiet repeat.
  if (cookies->empty()) return fail("no session cookies yet (未登录)");
  std::string header;
  for (const shell::Cookie& cookie : *cookies) {
    if (!header.empty()) header += "; ";
    // Pairs are joined as "a=1; b=2".
    header += fmt::format("{}={}", cookie.name, cookie.value);
  }
  return header;
}

void store_org_id(PollShared& shared, const std::string& id) {
  std::lock_guard lock(shared.org_mutex);
  shared.org_id = id;
}

std::optional<std::string> cached_org_id(PollShared& shared) {
  std::lock_guard lock(shared.org_mutex);
  return shared.org_id;
}

bool asks_for_new_org(const std::string& failure) {
  // Depends on fetch_inbox's failure text starting with "status " followed by the status text.
  return failure.starts_with("status 400") || failure.starts_with("status 403");
}

}  // namespace

Status poll_cycle(std::stop_token stop, const shell::App& app, const ServiceAddress& service,
                  PollShared& shared, const net::HttpClient& client) {
  Result<std::string> cookie = session_cookie_header(app, service.start_page());
  if (!cookie) return fail(std::move(cookie.error()));

  std::optional<std::string> org_id = cached_org_id(shared);
  if (!org_id) {
    Result<std::string> fetched = fetch_org_id(client, service, *cookie, stop);
    if (!fetched) return fail(std::move(fetched.error()));
    log_line(fmt::format("org resolved: {}", id_prefix(*fetched)));
    store_org_id(shared, *fetched);
    org_id = std::move(*fetched);
  }

  Result<InboxResponse> inbox = fetch_inbox(client, service, *cookie, *org_id, stop);
  if (!inbox && asks_for_new_org(inbox.error())) {
    // The cached organisation is no longer the user's: fetch it again and retry once.
    Result<std::string> fetched = fetch_org_id(client, service, *cookie, stop);
    if (!fetched) return fail(std::move(fetched.error()));
    log_line(fmt::format("org refreshed after {}", inbox.error()));
    store_org_id(shared, *fetched);
    inbox = fetch_inbox(client, service, *cookie, *fetched, stop);
  }
  if (!inbox) return fail(std::move(inbox.error()));

  std::vector<InboxItem> queue;
  {
    std::lock_guard lock(shared.seen_mutex);
    // The first successful cycle only records the ids and queues nothing.
    queue = take_unseen_items(shared.seen_ids, inbox->items);
  }
  // Runs after the lock is released, so showing notifications never holds seen_mutex.
  show_inbox_notifications(app, queue);
  return {};
}

void record_cycle_outcome(PollTaskState& state, const Status& outcome) {
  if (outcome) {
    if (!state.had_success) {
      log_line("first successful inbox poll (session cookie found)");
      state.had_success = true;
    }
    if (state.cookies_missing) {
      log_line("session cookies recovered, polling resumed");
      state.cookies_missing = false;
    }
    return;
  }
  const bool cookies_missing = outcome.error().starts_with("no session cookies");
  // A repeated missing-cookie failure is silent. Other failures are logged every time and leave
  // the flag unchanged.
  if (cookies_missing && state.cookies_missing) return;
  log_line(fmt::format("poll skipped: {}", outcome.error()));
  if (cookies_missing) state.cookies_missing = true;
}

}  // namespace velto
