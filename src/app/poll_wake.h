#pragma once
#include "shell/runtime.h"

namespace velto {

// Wakes the inbox poll task: ends its current or next wait at once (one stored permit).
extern shell::WakeSignal POLL_WAKE;
void wake_poller();

}  // namespace velto
