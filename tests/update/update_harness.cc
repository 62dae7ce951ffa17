/*
 * Runs the real updater inside a headless app against a local HTTPS test server, so tests can
 * drive checks, downloads and prompts end to end. The server's feed and installer handlers read
 * bodies, status codes and pacing that the test thread sets through setters, all under one mutex,
 * and two gates can hold either kind of request until released. The constructor lays out a program
 * folder under the harness root and points the data-folder variables into that root. It then
 * starts the app loop and waits until the tray and updater are set up. The destructor releases the
 * gates, quits the loop and restores every variable it changed, while the query helpers read the
 * server's request record, the log file and the driver's tray and dialogs, polling through
 * wait_until.
 */
#include "update_harness.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>

#include "base/env.h"
#include "base/files.h"
#include "base/sha256.h"
#include "base/semver.h"
#include "app/tray_items.h"
#include "main/tray.h"
#include "fixtures/test_env.h"

namespace velto::test {
namespace fs = std::filesystem;

// Closing does not notify; it only makes later pass calls wait.
void Gate::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
}

// Waiters are woken after the lock is released.
void Gate::open() {
  {
    std::lock_guard lock(mutex_);
    closed_ = false;
  }
  changed_.notify_all();
}

// While closed, a handler waits at most kPatience and then serves anyway, so a gate left closed
// cannot hold a request forever.
void Gate::pass(const TestServer& /*server*/) {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, kPatience, [&] { return !closed_; });
}

// Fixed seed 12345 with a static engine: bytes are reproducible for a given call order within the
// process.
std::string random_bytes(std::size_t length) {
  static std::mt19937 engine(12345);
  std::string out(length, '\0');
  for (char& c : out) c = static_cast<char>(engine() & 0xff);
  return out;
}

std::string feed_json(const std::string& version, const std::string& url, const std::string& sha256,
                      std::uint64_t size) {
  // json dump quotes and escapes the three strings; size is written as a bare number, and the
  // doubled braces are fmt's escapes.
  return fmt::format(R"({{"version":{},"url":{},"sha256":{},"size":{}}})",
                     nlohmann::json(version).dump(), nlohmann::json(url).dump(),
                     nlohmann::json(sha256).dump(), size);
}

namespace {

// The tray entries as create_tray makes them, without the icon.
Result<TrayItems> entries_without_icon(const shell::App& app) {
  // Seven entries, each with its id as label and enabled, built in the order create_tray uses; the
  // first failure aborts.
  TrayItems items;
  std::pair<shell::MenuItemRef*, const char*> slots[] = {
      {&items.open_item, "open"},          {&items.autostart_item, "autostart"},
      {&items.check_item, "check-update"}, {&items.install_item, "install-update"},
      {&items.later_item, "later-update"}, {&items.version_item, "version"},
      {&items.quit_item, "quit"}};
  for (auto& [slot, id] : slots) {
    Result<shell::MenuItemRef> made = app.menu_item(id, id, true);
    if (!made) return fail(made.error());
    *slot = std::move(*made);
  }
  return items;
}

}  // namespace

UpdateHarness::UpdateHarness(HarnessConfig config) : config_(std::move(config)) {
  fs::create_directories(root_ / "program");
  // The folder variant wins over installed; with neither, the build is portable.
  if (config_.uninstaller_is_folder) {
    fs::create_directories(root_ / "program" / "uninstall.exe");
  } else if (config_.installed) {
    std::ofstream(root_ / "program" / "uninstall.exe") << "x";
  }

  serve();
  server.start();

  // No fallback folders: an unset APPDATA or LOCALAPPDATA means no data folder.
  set_env("HOME", std::nullopt);
  set_env("XDG_CONFIG_HOME", std::nullopt);
  set_env("XDG_DATA_HOME", std::nullopt);
  set_env("APPDATA", config_.appdata ? std::optional((root_ / "roaming").string()) : std::nullopt);
  set_env("LOCALAPPDATA",
          config_.localappdata ? std::optional((root_ / "local").string()) : std::nullopt);
  if (config_.path_prefix) {
    const char* old = std::getenv("PATH");
    // POSIX-style ':' separator; a default search path is used when PATH was unset.
    set_env("PATH", config_.path_prefix->string() + ":" + (old ? old : "/usr/bin:/bin"));
  }
  if (config_.state_file) {
    // Written before the app is built so the updater finds it at start-up.
    fs::create_directories(state_file().parent_path());
    std::ofstream(state_file(), std::ios::binary) << *config_.state_file;
  }

  if (config_.prepare) config_.prepare(root_);
  // feed_override replaces the whole URL; otherwise the path is /downloads/version plus
  // feed_suffix on the server's port.
  std::string feed_url = config_.feed_override.value_or(fmt::format(
      "https://download.velto.work:{}/downloads/version{}", server.port(), config_.feed_suffix));
  UpdaterOptions options;
  options.timings = config_.timings;
  options.http_timeout = config_.http_timeout;
  options.program_dir = root_ / "program";
  options.test_ca_file = tls.ca_file();
  // Resolves the download host at the server's port to loopback, and test_ca_file makes the client
  // accept the test server's certificate.
  options.test_resolve = {fmt::format("download.velto.work:{}:127.0.0.1", server.port())};
  if (config_.fail_client) {
    options.build_client = [](const net::HttpClientOptions&) -> Result<net::HttpClient> {
      return fail("no TLS backend");
    };
  }

  shell::AppContext context;
  context.identifier = "work.velto.note.update-test";
  context.package.name = "velto-note-desktop";
  // local_version must parse as a version.
  context.package.version = *Version::parse(config_.local_version);
  // The set-up callback runs inside the app: it builds either the full tray or bare entries, then
  // hands them to init_updater. If building fails, the loop is never run.
  const bool built = running.build(
      [options, feed_url, tray_icon = config_.tray_icon](shell::App& a) -> Status {
        Result<TrayItems> items = tray_icon ? create_tray(a) : entries_without_icon(a);
        if (!items) return fail(items.error());
        init_updater(a, std::move(*items), feed_url, options);
        return {};
      },
      [](shell::Builder& builder) { builder.notifications().dialogs().autostart(); },
      std::move(context));
  if (!built) return;
  running.run();
  // Tests start only after set-up has finished on the loop.
  if (!running.ready(kPatience)) ADD_FAILURE() << "set-up did not finish";
}

UpdateHarness::~UpdateHarness() {
  // Opening both gates first lets handlers blocked in pass return, so the server can stop.
  feed_gate.open();
  installer_gate.open();
  // Posted rather than called: once the loop has ended, exit() would end the test program.
  quit();
  app.reset();
  // Restored newest first, so a variable set twice ends with its value from before the harness.
  for (auto it = saved_env_.rbegin(); it != saved_env_.rend(); ++it) {
    test::set_env(it->first.c_str(), it->second);
  }
}

void UpdateHarness::set_env(const char* name, const std::optional<std::string>& value) {
  // Saves the current value before the first change so the destructor can restore it.
  saved_env_.emplace_back(name, env_utf8(name));
  test::set_env(name, value);
}

void UpdateHarness::serve() {
  server.http().Get("/downloads/version", [this](const httplib::Request&, httplib::Response& res) {
    feed_gate.pass(server);
    std::lock_guard lock(mutex_);
    res.status = feed_status_;
    res.set_content(feed_body_, "application/json");
  });
  server.http().Get(R"(/downloads/(.+\.exe))",
                    [this](const httplib::Request&, httplib::Response& res) {
                      installer_gate.pass(server);
                      std::string body;
                      int chunks = 1;
                      std::chrono::milliseconds gap{0};
                      // Settings are copied under the lock and the body is sent after releasing
                      // it, so setters never wait on a slow response.
                      bool complete = true;
                      {
                        std::lock_guard lock(mutex_);
                        res.status = installer_status_;
                        body = installer_body_;
                        chunks = installer_chunks_;
                        gap = installer_gap_;
                        complete = installer_complete_;
                      }
                      if (chunks <= 1) {
                        res.set_content(body, "application/octet-stream");
                        return;
                      }
                      std::vector<std::string> pieces;
                      // The +1 keeps the count at most chunks: 2000 bytes in 3 chunks gives step
                      // 667 and pieces of 667, 667 and 666.
                      const std::size_t step = body.size() / static_cast<std::size_t>(chunks) + 1;
                      for (std::size_t at = 0; at < body.size(); at += step) {
                        pieces.push_back(body.substr(at, step));
                      }
                      server.send_slowly(res, std::move(pieces), gap, complete);
                    });
}

void UpdateHarness::set_feed(std::string body, int status) {
  std::lock_guard lock(mutex_);
  feed_body_ = std::move(body);
  feed_status_ = status;
}

std::string UpdateHarness::installer_url(const std::string& version) const {
  return fmt::format("https://download.velto.work:{}/downloads/VeltoNote-{}.exe", server.port(),
                     version);
}

void UpdateHarness::offer(const std::string& version, std::string bytes) {
  set_feed(feed_json(version, installer_url(version), sha256_hex(bytes), bytes.size()));
  set_installer(std::move(bytes));
}

void UpdateHarness::set_installer(std::string bytes, int status) {
  std::lock_guard lock(mutex_);
  installer_body_ = std::move(bytes);
  installer_status_ = status;
}

void UpdateHarness::set_installer_pacing(int chunks, std::chrono::milliseconds gap, bool complete) {
  std::lock_guard lock(mutex_);
  installer_chunks_ = chunks;
  installer_gap_ = gap;
  installer_complete_ = complete;
}

void UpdateHarness::quit() {
  // exit is posted to the main thread, then join waits for the loop thread to end.
  if (app) (void)app->run_on_main_thread([a = *app] { a.exit(0); });
  running.join();
}

std::shared_ptr<Updater> UpdateHarness::updater() const {
  return app ? app->state<Updater>() : nullptr;
}

std::size_t UpdateHarness::feed_requests() const {
  std::size_t n = 0;
  for (const RecordedRequest& r : server.requests()) n += r.path == "/downloads/version";
  return n;
}

std::size_t UpdateHarness::installer_requests() const {
  // Every request not for the feed counts as an installer request.
  return server.requests().size() - feed_requests();
}

std::string UpdateHarness::log() const {
  Result<std::string> text =
      read_file(root_ / "roaming" / "velto-note-desktop" / "logs" / "desktop.log");
  return text ? *text : std::string();
}

std::size_t UpdateHarness::log_count(const std::string& needle) const {
  const std::string text = log();
  std::size_t n = 0;
  // Searching again from at + 1 counts overlapping matches too.
  for (std::size_t at = text.find(needle); at != std::string::npos;
       at = text.find(needle, at + 1)) {
    ++n;
  }
  return n;
}

bool UpdateHarness::wait_until(const std::function<bool()>& condition,
                               std::chrono::milliseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    // The condition is tried at least once and then every 5ms until the deadline passes.
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

bool UpdateHarness::wait_log(const std::string& needle, std::chrono::milliseconds timeout) const {
  return wait_until([&] { return log().find(needle) != std::string::npos; }, timeout);
}

std::vector<std::string> UpdateHarness::tray_menu() const {
  std::vector<std::string> out;
  std::optional<shell::headless::TrayView> view = driver->tray("main");
  if (!view) return out;
  for (const shell::headless::MenuItemView& item : view->menu) {
    if (item.kind == shell::MenuItemKind::Separator) {
      out.push_back("-");
      continue;
    }
    // Lines read "id:text", with ":disabled" appended when off; separators become "-".
    out.push_back(fmt::format("{}:{}{}", item.id, item.text, item.enabled ? "" : ":disabled"));
  }
  return out;
}

bool UpdateHarness::wait_tray(const std::vector<std::string>& menu,
                              std::chrono::milliseconds timeout) const {
  return wait_until([&] { return tray_menu() == menu; }, timeout);
}

std::vector<std::string> UpdateHarness::notification_titles() const {
  std::vector<std::string> out;
  for (const auto& n : driver->notifications()) out.push_back(n.title);
  return out;
}

std::optional<shell::headless::DialogView> UpdateHarness::wait_dialog(
    std::chrono::milliseconds timeout) const {
  // Returns the first open dialog, or empty if none opened before the timeout.
  std::optional<shell::headless::DialogView> found;
  wait_until(
      [&] {
        std::vector<shell::headless::DialogView> open = driver->open_dialogs();
        if (open.empty()) return false;
        found = open.front();
        return true;
      },
      timeout);
  return found;
}

fs::path UpdateHarness::updates() const {
  // The download folder under the LOCALAPPDATA root.
  return root_ / "local" / "velto-note-desktop" / "updates";
}

fs::path UpdateHarness::state_file() const {
  // The refusal state file under the APPDATA root.
  return root_ / "roaming" / "velto-note-desktop" / "update-state.json";
}

}  // namespace velto::test
