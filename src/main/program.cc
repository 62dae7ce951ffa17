/*
 * Turns the environment into the start address and the update feed, builds the application context
 * on a thread with a large stack, and then builds and runs the shell. Every failure before the
 * loop starts is a fatal stop. The address and the feed are moved into the set-up callback, which
 * setup_shell uses to build the window, tray and tasks.
 */
#include "main/program.h"

#include <fmt/format.h>

#include "app/log.h"
#include "base/env.h"
#include "base/stack_thread.h"
#include "config/app_context.h"
#include "config/config_values.h"
#include "main/main_window_events.h"
#include "main/setup.h"
#include "update/updater.h"
#include "shell/shell_log.h"

namespace velto {
namespace {

// The configuration thread's body.
shell::AppContext context_thread_main() { return build_app_context(embedded_assets()); }

}  // namespace

Result<ServiceAddress> resolve_start_address(const std::optional<std::string>& configured) {
  // When the variable is unset, the built-in base address is used, and it must parse as well.
  Result<ServiceAddress> address = ServiceAddress::parse(configured.value_or(DEFAULT_BASE_URL));
  if (!address) {
    return fail(fmt::format("VELTO_NOTE_DESKTOP_URL 不是合法 URL: {}", address.error()));
  }
  return address;
}

std::string resolve_feed_url(const std::optional<std::string>& configured) {
  return configured.value_or(std::string(DEFAULT_FEED_URL));
}

shell::AppContext build_context_on_config_thread(const StackThreadStarter& start_thread) {
  std::optional<shell::AppContext> context;
  const Status started =
      start_thread(CONFIG_THREAD_STACK, [&context] { context = context_thread_main(); });
  if (!started) {
    fatal_stop(fmt::format("unable to create thread with 8MiB stack: {}", started.error()));
  }
  return std::move(*context);
}

int run_program(const std::function<std::shared_ptr<shell::Backend>()>& make_backend,
                std::chrono::milliseconds task_grace) {
  Result<ServiceAddress> address = resolve_start_address(env_utf8("VELTO_NOTE_DESKTOP_URL"));
  if (!address) fatal_stop(address.error());
  std::string feed_url = resolve_feed_url(env_utf8("VELTO_NOTE_UPDATE_FEED"));

  shell::set_shell_log(log_line);
  shell::Builder builder(make_backend());
  // A second start goes to handle_second_instance, which ignores its arguments and shows the main
  // window.
  builder.single_instance(handle_second_instance).notifications().dialogs().autostart();
  builder.setup(
      [service = std::move(*address), feed_url = std::move(feed_url)](shell::App& app) mutable {
        // Runs once; the values go to set-up and are released with it.
        return setup_shell(app, service, std::move(feed_url));
      });

  // The context is built on its own thread before build is called.
  Result<shell::App> app = builder.build(build_context_on_config_thread(run_on_stack_thread));
  if (!app) fatal_stop(fmt::format("failed to run desktop shell: {}", app.error()));
  // Returns the loop's exit code; background tasks get task_grace to stop.
  return app->run(task_grace);
}

}  // namespace velto
