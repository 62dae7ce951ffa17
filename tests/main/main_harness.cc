#include "main_harness.h"

#include <fstream>
#include <random>
#include <stop_token>

#include "config/app_context.h"
#include "main/main_window.h"
#include "main/program.h"
#include "main/tray.h"
#include "poll/poll_wake.h"

namespace velto::testing {
namespace fs = std::filesystem;

EnvVar::EnvVar(const char* name, std::optional<std::string> value) : name_(name) {
  if (const char* old = std::getenv(name)) old_ = old;
  if (value) {
    ::setenv(name, value->c_str(), 1);
  } else {
    ::unsetenv(name);
  }
}

EnvVar::~EnvVar() {
  if (old_) {
    ::setenv(name_.c_str(), old_->c_str(), 1);
  } else {
    ::unsetenv(name_.c_str());
  }
}

ProfileTest::ProfileTest() {
  std::random_device rd;
  root_ = fs::temp_directory_path() / ("velto-main-" + std::to_string(rd()) + std::to_string(rd()));
  fs::create_directories(root_);
  appdata_.emplace("APPDATA", (root_ / "roaming").string());
  localappdata_.emplace("LOCALAPPDATA", (root_ / "local").string());
  url_.emplace("VELTO_NOTE_DESKTOP_URL", "http://127.0.0.1:9");
  feed_.emplace("VELTO_NOTE_UPDATE_FEED", "http://127.0.0.1:9/feed.json");
  QUIT_REQUESTED.store(false);
  POLL_WAKE.reset();
}

ProfileTest::~ProfileTest() {
  QUIT_REQUESTED.store(false);
  POLL_WAKE.reset();
  std::error_code ec;
  fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(root_, ec);
}

std::vector<std::string> ProfileTest::log_messages() const {
  std::vector<std::string> out;
  std::ifstream in(log_path());
  for (std::string line; std::getline(in, line);) {
    const auto blank = line.find(' ');
    out.push_back(blank == std::string::npos ? line : line.substr(blank + 1));
  }
  return out;
}

int ProfileTest::count_log(const std::string& message) const {
  int n = 0;
  for (const std::string& line : log_messages()) n += line == message ? 1 : 0;
  return n;
}

RunningShell::~RunningShell() { quit(); }

void RunningShell::start_program() {
  loop_ = std::thread([this] { exit_code_ = run_program([this] { return headless_.backend; }); });
}

void RunningShell::start_with(shell::SetupStep step) {
  shell::Builder builder(headless_.backend);
  builder.single_instance(handle_second_instance).notifications().dialogs().autostart();
  builder.setup(std::move(step));
  Result<shell::App> app = builder.build(build_app_context(embedded_assets()));
  ASSERT_TRUE(app.has_value()) << app.error();
  app_ = *app;
  loop_ = std::thread([this, app = std::move(*app)]() mutable { exit_code_ = app.run(); });
}

std::optional<int> RunningShell::quit() {
  if (!loop_.joinable()) return exit_code_;
  if (!driver().wait_exit(0ms)) {
    if (app_) {
      app_->exit(0);
    } else {
      driver().menu_event("quit");
    }
  }
  const std::optional<int> code = driver().wait_exit(kWait);
  loop_.join();
  return code;
}

bool poll_wake_pending() {
  std::stop_source never;
  return POLL_WAKE.wait_for(never.get_token(), 0ms) == shell::WakeSignal::Wake::Notified;
}

shell::SetupStep main_window_step() {
  return [](shell::App& app) -> Status {
    Result<shell::WebviewWindow> main = app.build_webview_window(
        {.label = "main", .url = *net::Url::parse("http://127.0.0.1:9/assistant"),
         .title = "青禾笺", .width = 1100, .height = 800, .min_width = 420, .min_height = 600});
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

}  // namespace velto::testing
