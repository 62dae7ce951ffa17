#pragma once
// A headless application running its loop on a thread of its own, driven from the test.
#include <chrono>
#include <functional>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "shell/app.h"
#include "shell/headless/driver.h"
#include "fixtures/patience.h"

namespace velto::test {

inline constexpr auto kWait = test::kPatience;

inline shell::AppContext test_context() {
  shell::AppContext context;
  context.identifier = "work.velto.note.test";
  context.package.name = "velto-note-desktop";
  context.package.version = *Version::parse("0.0.101");
  return context;
}

inline shell::WebviewWindowSpec window_spec(const std::string& label) {
  return {label, *net::Url::parse("https://note.example/app"), "title", 800, 600, 400, 300};
}

class RunningApp {
 public:
  // `configure` registers facilities on the builder before build().
  explicit RunningApp(shell::SetupStep setup = {},
                      std::function<void(shell::Builder&)> configure = {}) {
    shell::Builder builder(headless.backend);
    if (configure) configure(builder);
    if (setup) builder.setup(std::move(setup));
    Result<shell::App> built = builder.build(test_context());
    EXPECT_TRUE(built.has_value()) << built.error();
    if (built) app.emplace(*built);
  }
  RunningApp(const RunningApp&) = delete;
  RunningApp& operator=(const RunningApp&) = delete;

  ~RunningApp() {
    headless.backend->request_exit(0);  // no-op when the loop is already gone
    if (loop_.joinable()) loop_.join();
  }

  // Runs the loop on its own thread and waits until set-up has returned.
  void start() {
    loop_ = std::thread([this] { exit_code_ = app->run(); });
    ASSERT_TRUE(driver().wait_ready(kWait));
  }
  // Waits for run() to return and gives its code.
  int join() {
    loop_.join();
    return exit_code_;
  }
  std::thread::id loop_thread() const { return loop_.get_id(); }
  shell::headless::Driver& driver() { return *headless.driver; }

  shell::headless::Headless headless = shell::headless::make_headless();
  std::optional<shell::App> app;

 private:
  std::thread loop_;
  int exit_code_ = -1;
};

}  // namespace velto::test
