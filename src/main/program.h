#pragma once
// Start-up, kept apart from main() so tests can run it on the headless backend.
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/service_address.h"
#include "base/result.h"
#include "shell/app.h"

namespace velto {

// From the value of VELTO_NOTE_DESKTOP_URL (nothing when unset or not UTF-8); the error is
// the whole fatal-stop message.
Result<ServiceAddress> resolve_start_address(const std::optional<std::string>& configured);
// From the value of VELTO_NOTE_UPDATE_FEED: the update feed's address, the built-in one when
// unset or not UTF-8.
std::string resolve_feed_url(const std::optional<std::string>& configured);

// Builds the application context on the configuration thread (CONFIG_THREAD_STACK), started
// by `start_thread`; a thread that cannot be started is a fatal stop.
using StackThreadStarter = std::function<Status(std::size_t, std::function<void()>)>;
shell::AppContext build_context_on_config_thread(const StackThreadStarter& start_thread);

// Reads the environment, builds the shell on the backend the factory makes (after the start
// address is known) and runs its loop. Returns the exit code; every start-up failure is a
// fatal stop. Background tasks get `task_grace` to stop at the end (App::run).
int run_program(const std::function<std::shared_ptr<shell::Backend>()>& make_backend,
                std::chrono::milliseconds task_grace = shell::TASK_STOP_GRACE);

}  // namespace velto
