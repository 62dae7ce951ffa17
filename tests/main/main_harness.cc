/*
 * Runs either the whole program or a single set-up step on the headless backend, and stops it
 * again so tests can read the exit code. start_program and start_with are the two ways to start
 * it, and both run the loop through the shared RunningApp. quit then ends that loop and joins it.
 * The destructor calls quit, so a test that returns early still stops its loop. The step factories
 * build the main window, or the main window and then the tray, the way set-up does, so tests can
 * exercise those parts without the updater or the poller.
 */
#include "main_harness.h"

#include <stop_token>

#include "config/app_context.h"
#include "app/main_window.h"
#include "app/quit_flag.h"
#include "main/main_window_events.h"
#include "main/program.h"
#include "main/tray.h"
#include "app/poll_wake.h"

namespace velto::test {
namespace fs = std::filesystem;

RunningShell::~RunningShell() { quit(); }

void RunningShell::start_program() {
  // Tasks get the suite's patience to stop, not the program's short grace: a sanitizer build
  // on a busy machine may be slow to wind down, and a forced end would end the test binary.
  running_.run([this] { return run_program([this] { return running_.headless.backend; }, kWait); });
}

void RunningShell::start_with(shell::SetupStep step) {
  const bool built = running_.build(
      std::move(step),
      [](shell::Builder& builder) {
        // The same four facilities the program initialises, with handle_second_instance as the
        // callback for a second start.
        builder.single_instance(handle_second_instance).notifications().dialogs().autostart();
      },
      build_app_context(embedded_assets()));
  // A failed build leaves the loop unstarted, so a later quit sees running() false and returns the
  // stored exit code.
  if (built) running_.run();
}

std::optional<int> RunningShell::quit() {
  if (!running_.running()) return running_.exit_code();
  // A zero wait only checks whether the loop has already ended, for example after a test used the
  // tray's quit entry. Exit is requested only when it has not.
  if (!driver().wait_exit(0ms)) {
    // A shell from start_with holds an App and asks it to exit directly. A shell from
    // start_program holds none, so the tray's quit entry is used instead.
    if (running_.app) {
      running_.app->exit(0);
    } else {
      driver().menu_event("quit");
    }
  }
  const std::optional<int> code = driver().wait_exit(kWait);
  running_.join();
  return code;
}

bool poll_wake_pending() {
  std::stop_source never;
  // A stop source that is never requested makes the zero-timeout wait a pure check of the stored
  // permit.
  return POLL_WAKE.wait_for(never.get_token(), 0ms) == shell::WakeSignal::Wake::Notified;
}

shell::SetupStep main_window_step() {
  return [](shell::App& app) -> Status {
    Result<shell::WebviewWindow> main =
        app.build_webview_window({.label = "main",
                                  .url = *net::Url::parse("http://127.0.0.1:9/assistant"),
                                  .title = "青禾笺",
                                  .width = 1100,
                                  .height = 800,
                                  .min_width = 420,
                                  .min_height = 600});
    if (!main) return fail(main.error());
    register_main_window_handler(app, main->window);
    return {};
  };
}

shell::SetupStep tray_step() {
  return [window = main_window_step()](shell::App& app) -> Status {
    if (Status made = window(app); !made) return made;
    Result<TrayItems> tray = create_tray(app);
    if (!tray) return fail(tray.error());
    return {};
  };
}

}  // namespace velto::test
