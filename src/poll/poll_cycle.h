#pragma once
// One inbox poll cycle and the task's bookkeeping of its outcome.
#include <stop_token>

#include "app/service_address.h"
#include "base/result.h"
#include "net/http_client.h"
#include "poll/poll_shared.h"
#include "shell/app.h"

namespace velto {

// Cookies, organisation id, inbox, comparison, notifications. Ends with success or exactly
// one failure text; logs only organisation look-ups and notifications itself.
Status poll_cycle(std::stop_token stop, const shell::App& app, const ServiceAddress& service,
                  PollShared& shared, const net::HttpClient& client);

// What the task remembers between cycles.
struct PollTaskState {
  bool cookies_missing = false;
  bool had_success = false;
};

// Logs a cycle's outcome: failures as "poll skipped: {}" (a repeated missing-cookies failure
// silently), the first success and the return of the cookies.
void record_cycle_outcome(PollTaskState& state, const Status& outcome);

}  // namespace velto
