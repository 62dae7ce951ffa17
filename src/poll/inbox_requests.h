#pragma once
// The notifier's two requests to the service: the organisation id and the unread inbox.
// Neither retries, caches or logs; each failure is one text.
#include <cstddef>
#include <stop_token>
#include <string_view>

#include "app/service_address.h"
#include "base/result.h"
#include "net/http_client.h"
#include "poll/inbox_records.h"

namespace velto {

inline constexpr std::size_t ERROR_BODY_MAX_CHARS = 160;
// Bodies beyond this are not read on: a real answer is a few kilobytes, and a longer one fails
// to decode instead of filling memory.
inline constexpr std::size_t MAX_BODY_BYTES = 16 * 1024 * 1024;
// The failure text of an answer that is no valid record.
inline constexpr std::string_view DECODE_ERROR_TEXT = "error decoding response body";

// The first non-empty organisation id of the service's orgs address.
Result<std::string> fetch_org_id(const net::HttpClient& client, const ServiceAddress& service,
                                 std::string_view cookie, std::stop_token stop = {});
// The unread items of the service's inbox within the organisation.
Result<InboxResponse> fetch_inbox(const net::HttpClient& client, const ServiceAddress& service,
                                  std::string_view cookie, std::string_view org_id,
                                  std::stop_token stop = {});

}  // namespace velto
