/*
 * Holds the poll task's wake signal and notifies it on request.
 */
#include "app/poll_wake.h"

namespace velto {

shell::WakeSignal POLL_WAKE;

void wake_poller() { POLL_WAKE.notify_one(); }

}  // namespace velto
