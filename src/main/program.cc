#include "main/program.h"

#include <fmt/format.h>

#include "app/log.h"
#include "base/env.h"
#include "base/stack_thread.h"
#include "config/app_context.h"
#include "config/config_values.h"
#include "main/main_window_events.h"
#include "main/setup.h"
#include "shell/shell_log.h"

namespace velto {
namespace {

// The configuration thread's body.
shell::AppContext context_thread_main() { return build_app_context(embedded_assets()); }

}  // namespace

Result<StartAddress> resolve_start_address(const std::optional<std::string>& configured) {
  std::string base = configured.value_or(DEFAULT_BASE_URL);
  while (!base.empty() && base.back() == '/') base.pop_back();
  Result<net::Url> start_url = net::Url::parse(base + START_PATH);
  if (!start_url) {
    return fail(fmt::format("VELTO_NOTE_DESKTOP_URL 不是合法 URL: {}", start_url.error()));
  }
  return StartAddress{std::move(base), std::move(*start_url)};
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
  Result<StartAddress> address = resolve_start_address(env_utf8("VELTO_NOTE_DESKTOP_URL"));
  if (!address) fatal_stop(address.error());

  shell::set_shell_log(log_line);
  shell::Builder builder(make_backend());
  builder.single_instance(handle_second_instance).notifications().dialogs().autostart();
  builder.setup([base = std::move(address->base),
                 start_url = std::move(address->start_url)](shell::App& app) mutable {
    // Runs once; the values go to set-up and are released with it.
    return setup_shell(app, std::move(start_url), std::move(base));
  });

  Result<shell::App> app = builder.build(build_context_on_config_thread(run_on_stack_thread));
  if (!app) fatal_stop(fmt::format("failed to run desktop shell: {}", app.error()));
  return app->run(task_grace);
}

}  // namespace velto
