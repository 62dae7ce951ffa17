#include "poll/poll_loop.h"

#include "poll/poll_wake.h"

namespace velto {

void poll_inbox_loop(std::stop_token stop, shell::App app, std::string base,
                     std::shared_ptr<PollShared> shared, PollOptions options) {
  (void)app;
  (void)base;
  (void)shared;
  while (POLL_WAKE.wait_for(stop, options.interval) != shell::WakeSignal::Wake::Stopped) {
  }
}

}  // namespace velto
