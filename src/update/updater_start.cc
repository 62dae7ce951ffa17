/*
 * Builds the shared Updater at start-up: an HTTP client whose user agent joins the package name
 * and version, the refusal that read_refusal_state gives, and whether the build counts as
 * installed, judged by an uninstall.exe in the program folder. If the client cannot be built, a
 * line is logged and the function returns, so no Updater is registered and no check ever runs.
 * Otherwise the record is handed to the app with manage and the tray is set to Idle. Only an
 * installed build then spawns the periodic check task, which holds its own shared pointer to the
 * record.
 */
#include "update/updater_start.h"

#include <fmt/format.h>

#include <utility>

#include "app/log.h"
#include "base/files.h"
#include "config/config_values.h"
#include "shell/program_file.h"
#include "update/refusal.h"
#include "update/tray_refresh.h"
#include "update/update_check.h"

namespace velto {
namespace fs = std::filesystem;

namespace {

// An absent or empty folder gives false without touching the disk; a failed lookup, such as a
// dangling link, also counts as not installed.
bool has_uninstaller(const std::optional<fs::path>& program_dir) {
  if (!program_dir || program_dir->empty()) return false;
  Result<fs::file_status> meta = path_metadata(*program_dir / "uninstall.exe");
  return meta && meta->type() != fs::file_type::not_found;
}

}  // namespace

// Empty when the running program's file cannot be found or its path has no parent part.
std::optional<fs::path> running_program_dir() {
  Result<fs::path> program = shell::running_program_file();
  if (!program || !program->has_parent_path()) return std::nullopt;
  return program->parent_path();
}

void init_updater(const shell::App& app, TrayItems tray_items, std::string feed_url,
                  const UpdaterOptions& options) {
  // The caller's handle is const, so a copy is taken here and moved into the record.
  shell::App handle = app;
  const std::string version = app.package_info().version.str();

  net::HttpClientOptions client_options;
  client_options.timeout = options.http_timeout;
  client_options.user_agent = fmt::format("{}/{}", kPackageName, version);
  client_options.test_ca_file = options.test_ca_file;
  client_options.test_resolve = options.test_resolve;
  // A test's build_client replaces the real builder, so the failure path below can be reached.
  Result<net::HttpClient> client = options.build_client ? options.build_client(client_options)
                                                        : net::HttpClient::build(client_options);
  if (!client) {
    log_line(
        fmt::format("update: init failed: {}", fmt::format("http client: {}", client.error())));
    return;
  }

  std::optional<Refusal> refusal = read_refusal_state();
  auto prompt_open = std::make_shared<std::atomic<bool>>(false);
  const bool installed =
      has_uninstaller(options.program_dir ? options.program_dir : running_program_dir());

  // Mutex and atomic members can be neither copied nor moved, so the record is built in place, and
  // the designated fields must stay in declaration order; pending always starts empty, while
  // refusal carries over from the earlier run.
  std::shared_ptr<Updater> updater(new Updater{
      .app = std::move(handle),
      .feed_url = std::move(feed_url),
      .client = std::move(*client),
      .prompt_open = std::move(prompt_open),
      .tray_items = std::move(tray_items),
      .pending_mutex = {},
      .pending = std::nullopt,
      .refusal_mutex = {},
      .refusal = std::move(refusal),
      .installed = installed,
      .state = {UpdateState::Idle},
      .timings = options.timings,
  });

  if (!installed) {
    log_line("update: portable build (no uninstall.exe), auto update disabled");
    set_tray_state(*updater, UpdateState::Idle);
  }
  // The record is registered before the task is spawned, so the app already holds it when the
  // first check starts.
  app.manage<Updater>(updater);
  set_tray_state(*updater, UpdateState::Idle);
  if (installed) {
    // The lambda captures the shared pointer by value, which keeps the Updater alive for as long
    // as the task runs; the task stops when the token passed to it is stopped.
    app.spawn([updater](std::stop_token stop) { auto_update_loop(stop, updater); });
  }
}

}  // namespace velto
