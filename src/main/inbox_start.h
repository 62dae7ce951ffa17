#pragma once
#include "app/service_address.h"
#include "shell/app.h"

namespace velto {

// Starts the inbox poll task, detached, with a fresh shared record.
void start_inbox_poller(const shell::App& app, const ServiceAddress& service);

}  // namespace velto
