/*
 * Starts the background inbox poll as an application task.
 */
#include "main/inbox_start.h"

#include <memory>

#include "poll/poll_loop.h"

namespace velto {

void start_inbox_poller(const shell::App& app, const ServiceAddress& service) {
  auto shared = std::make_shared<PollShared>();
  // The lambda holds copies of app, service and the shared record, so they outlive this call; the
  // stop token ends the loop.
  app.spawn([app, service, shared](std::stop_token stop) {
    poll_inbox_loop(stop, app, service, shared);
  });
}

}  // namespace velto
