/*
 * Entry points from the tray that look up the shared updater and hand each request to the check,
 * install or refusal code.
 */
#include "update/requests.h"

#include <memory>

#include "app/log.h"
#include "update/install_prompt.h"
#include "update/update_check.h"
#include "update/updater.h"

namespace velto {
namespace {

// The updater for one request, or nothing (logged).
std::shared_ptr<Updater> find_updater(const shell::App& app) {
  std::shared_ptr<Updater> updater = app.state<Updater>();
  if (!updater) log_line("update: updater not initialized");
  return updater;
}

}  // namespace

void request_manual_check(const shell::App& app) {
  std::shared_ptr<Updater> updater = find_updater(app);
  if (!updater) return;
  if (!updater->installed) {
    log_line("update: manual check ignored on portable build");
    return;
  }
  // The task owns a reference to the updater; resetting it after the check drops that reference as
  // soon as the check returns rather than when the closure is destroyed.
  app.spawn([updater = std::move(updater)](std::stop_token stop) mutable {
    manual_check(updater, stop);
    updater.reset();
  });
}

void request_install(const shell::App& app) {
  if (std::shared_ptr<Updater> updater = find_updater(app)) install_update(updater);
}

void request_later(const shell::App& app) {
  if (std::shared_ptr<Updater> updater = find_updater(app)) refuse_update(updater);
}

}  // namespace velto
