/*
 * Shows one updater notification through the application's notification facility, then logs either
 * the failure text or that it was shown.
 */
#include "update/notice.h"

#include <fmt/format.h>

#include "app/log.h"

namespace velto {

void notify_update(const shell::App& app, const std::string& title, const std::string& body) {
  if (Status shown = app.notifications().show(title, body); !shown) {
    log_line(fmt::format("update: notification failed title={} err={}", title, shown.error()));
    return;
  }
  log_line(fmt::format("update: notification shown title={}", title));
}

}  // namespace velto
