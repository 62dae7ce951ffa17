#pragma once
#include <chrono>
#include <functional>
#include <memory>
#include <stop_token>

#include "app/service_address.h"
#include "base/result.h"
#include "net/http_client.h"
#include "poll/poll_shared.h"
#include "shell/app.h"

namespace velto {

inline constexpr std::chrono::seconds POLL_INTERVAL_SECS{60};
namespace poll {
inline constexpr std::chrono::seconds HTTP_TIMEOUT_SECS{20};
}  // namespace poll

struct PollOptions {
  std::chrono::milliseconds interval{POLL_INTERVAL_SECS};
  // Test seam: replaces building the task's HTTP client (20 s total timeout, no user agent).
  std::function<Result<net::HttpClient>(const net::HttpClientOptions&)> build_client;
};

// The inbox poll task: a cycle at once, then one per interval (cut short by POLL_WAKE).
void poll_inbox_loop(std::stop_token stop, shell::App app, ServiceAddress service,
                     std::shared_ptr<PollShared> shared, PollOptions options = {});

}  // namespace velto
