#include "poll/poll_loop.h"

#include <fmt/format.h>

#include "app/log.h"
#include "poll/poll_cycle.h"
#include "app/poll_wake.h"

namespace velto {

void poll_inbox_loop(std::stop_token stop, shell::App app, ServiceAddress service,
                     std::shared_ptr<PollShared> shared, PollOptions options) {
  net::HttpClientOptions client_options;
  client_options.timeout = poll::HTTP_TIMEOUT_SECS;
  Result<net::HttpClient> client = options.build_client ? options.build_client(client_options)
                                                        : net::HttpClient::build(client_options);
  if (!client) {
    // The notifier stays off for this run.
    log_line(fmt::format("http client init failed: {}", client.error()));
    return;
  }
  PollTaskState state;
  while (!stop.stop_requested()) {
    const Status outcome = poll_cycle(stop, app, service, *shared, *client);
    // A cycle cut short by shutdown is no failure worth a line.
    if (stop.stop_requested()) return;
    record_cycle_outcome(state, outcome);
    if (POLL_WAKE.wait_for(stop, options.interval) == shell::WakeSignal::Wake::Stopped) return;
  }
}

}  // namespace velto
