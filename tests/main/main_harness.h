#pragma once
// Runs the program (or a part of its set-up) on the headless backend in a fresh profile.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "fixtures/profile.h"
#include "fixtures/running_app.h"

namespace velto::test {

// The program, or a part of its set-up, on the running application's backend.
class RunningShell {
 public:
  ~RunningShell();

  shell::headless::Driver& driver() { return running_.driver(); }
  std::shared_ptr<shell::Backend> backend() { return running_.headless.backend; }
  void replace_backend(std::shared_ptr<shell::Backend> backend) {
    running_.headless.backend = std::move(backend);
  }

  // The whole program: start address, configuration thread, facilities, set-up.
  void start_program();
  // The four facilities and the given set-up step only.
  void start_with(shell::SetupStep step);
  bool ready() { return running_.ready(kWait); }
  // Quits through the tray when the loop still runs; gives the exit code.
  std::optional<int> quit();

 private:
  RunningApp running_{RunningApp::Unbuilt{}};  // an application only from start_with
};

// Whether a wake-up of the inbox poller is stored (consumes it).
bool poll_wake_pending();

// A set-up step that builds the main window with its event handler, as set-up does.
shell::SetupStep main_window_step();
// The main window, then the tray from create_tray: no updater and no poller.
shell::SetupStep tray_step();

}  // namespace velto::test
