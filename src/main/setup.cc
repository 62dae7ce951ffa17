/*
 * Runs the shell's one-time set-up in a fixed order: the main window and its event handler,
 * first-run autostart, the tray, the updater, the inbox poller and then the ready line.
 */
#include "main/setup.h"

#include <fmt/format.h>

#include "main/autostart.h"
#include "main/inbox_start.h"
#include "app/log.h"
#include "main/main_window_events.h"
#include "main/tray.h"
#include "update/updater_start.h"

namespace velto {

Status setup_shell(shell::App& app, const ServiceAddress& service, std::string feed_url,
                   const UpdaterOptions& updater) {
  const shell::App handle = app;

  shell::WebviewWindowSpec spec{
      .label = "main",
      .url = service.start_page(),
      .title = "青禾笺",
      .width = 1100,
      .height = 800,
      .min_width = 420,
      .min_height = 600,
  };
  Result<shell::WebviewWindow> main = handle.build_webview_window(spec);
  // A window error ends start-up before any handler, tray or task exists.
  if (!main) return fail(std::move(main.error()));

  register_main_window_handler(handle, main->window);

  autostart_first_run(handle);

  Result<TrayItems> tray = create_tray(handle);
  // A tray failure ends start-up after the window and the autostart registration are already in
  // place.
  if (!tray) return fail(std::move(tray.error()));

  init_updater(handle, std::move(*tray), std::move(feed_url), updater);

  // The poller starts last, so an error from the window or the tray returns before any poll task
  // runs.
  start_inbox_poller(handle, service);

  log_line(fmt::format("desktop shell ready base={} version={}", service.base(),
                       handle.package_info().version.str()));
  return {};
}

}  // namespace velto
