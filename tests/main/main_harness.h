#pragma once
// Runs the program (or a part of its set-up) on the headless backend in a fresh profile.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/profile.h"
#include "shell/app.h"
#include "shell/headless/driver.h"

namespace velto::test {

// The shell on the headless backend, its loop on a thread of its own.
class RunningShell {
 public:
  RunningShell() : headless_(shell::headless::make_headless()) {}
  ~RunningShell();

  shell::headless::Driver& driver() { return *headless_.driver; }
  std::shared_ptr<shell::Backend> backend() { return headless_.backend; }
  void replace_backend(std::shared_ptr<shell::Backend> backend) {
    headless_.backend = std::move(backend);
  }

  // The whole program: start address, configuration thread, facilities, set-up.
  void start_program();
  // The four facilities and the given set-up step only.
  void start_with(shell::SetupStep step);
  bool ready() { return driver().wait_ready(kWait); }
  // Quits through the tray when the loop still runs; gives the exit code.
  std::optional<int> quit();

 private:
  shell::headless::Headless headless_;
  std::optional<shell::App> app_;  // start_with only: exits without a tray
  std::thread loop_;
  std::optional<int> exit_code_;
};

// Whether a wake-up of the inbox poller is stored (consumes it).
bool poll_wake_pending();

// A set-up step that builds the main window with its event handler, as set-up does.
shell::SetupStep main_window_step();
// The main window, then the tray from create_tray: no updater and no poller.
shell::SetupStep tray_step();

}  // namespace velto::test
