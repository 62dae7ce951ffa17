/*
 * Sends the notifier's two GET requests and turns each answer into a decoded record or one failure
 * text. json_request builds the shared headers and carries the stop token, and read_json reads the
 * capped body and decodes it. fetch_inbox needs the id that fetch_org_id returns, sent as
 * X-Org-Id. Its status failures begin with "status " followed by the status text, and the caller
 * matches on that.
 */
#include "poll/inbox_requests.h"

#include <string>
#include <utility>

#include <fmt/format.h>

#include "base/text.h"
#include "poll/poll_text.h"

namespace velto {
namespace {

net::HttpRequest json_request(std::string_view cookie, const std::string_view* org_id,
                              std::stop_token stop) {
  net::HttpRequest request;
  request.headers.push_back({"Cookie", std::string(cookie)});
  if (org_id) request.headers.push_back({"X-Org-Id", std::string(*org_id)});
  request.headers.push_back({"Accept", "application/json"});
  request.stop = std::move(stop);
  return request;
}

bool is_success(int status) { return status >= 200 && status <= 299; }

// The whole body, capped, decoded as the record; one error text for a read or decode fault.
template <class R>
Result<R> read_json(net::HttpResponse& response) {
  // Reads at most one byte past the cap, so a longer body shows up as a size above MAX_BODY_BYTES
  // and is refused rather than decoded truncated.
  Result<std::string> body = response.read_body(MAX_BODY_BYTES + 1);
  if (!body) return fail(std::move(body.error()));
  if (body->size() > MAX_BODY_BYTES) {
    return fail(fmt::format("body larger than {} bytes", MAX_BODY_BYTES));
  }
  Result<R> record = json::decode<R>(*body);
  // The decoder's own words name fields and quote values of the answer (whole ids, titles);
  // they stay out of the text, which ends up in the log.
  if (!record) return fail(std::string(DECODE_ERROR_TEXT));
  return record;
}

}  // namespace

Result<std::string> fetch_org_id(const net::HttpClient& client, const ServiceAddress& service,
                                 std::string_view cookie, std::stop_token stop) {
  Result<net::HttpResponse> response =
      client.get(service.orgs().href(), json_request(cookie, nullptr, std::move(stop)));
  if (!response) return fail(fmt::format("orgs send: {}", response.error()));
  if (!is_success(response->status())) {
    return fail(fmt::format("orgs status {}", net::status_text(response->status())));
  }
  Result<OrgsResponse> orgs = read_json<OrgsResponse>(*response);
  if (!orgs) return fail(fmt::format("orgs decode: {}", orgs.error()));
  for (OrgEntry& entry : orgs->orgs) {
    // Empty ids are skipped; the first non-empty one is moved out and returned.
    if (!entry.id.empty()) return std::move(entry.id);
  }
  return fail("no org for this account (开户未完成?)");
}

Result<InboxResponse> fetch_inbox(const net::HttpClient& client, const ServiceAddress& service,
                                  std::string_view cookie, std::string_view org_id,
                                  std::stop_token stop) {
  Result<net::HttpResponse> response =
      client.get(service.unread_inbox().href(), json_request(cookie, &org_id, std::move(stop)));
  if (!response) return fail(fmt::format("send: {}", response.error()));
  if (!is_success(response->status())) {
    // An error body is only quoted: read up to the cap, decoded lossily, with white space folded
    // and cut to 160 characters. A failed read quotes nothing.
    Result<std::string> raw = response->read_body(MAX_BODY_BYTES);
    const std::string text = decode_utf8_lossy(raw ? *raw : std::string());
    return fail(fmt::format("status {} body={}", net::status_text(response->status()),
                            truncate_chars(normalize_text(text, ""), ERROR_BODY_MAX_CHARS)));
  }
  Result<InboxResponse> inbox = read_json<InboxResponse>(*response);
  if (!inbox) return fail(fmt::format("decode: {}", inbox.error()));
  return std::move(*inbox);
}

}  // namespace velto
