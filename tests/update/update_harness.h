#pragma once
// One headless application with the tray and the updater, a local HTTPS download site
// answering as download.velto.work, and per-test data folders.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/patience.h"
#include "fixtures/running_app.h"
#include "fixtures/temp_folder.h"
#include "fixtures/test_server.h"
#include "fixtures/test_tls.h"
#include "update/install_prompt.h"
#include "update/tray_refresh.h"
#include "update/update_check.h"
#include "update/updater.h"
#include "update/updater_start.h"

namespace velto::test {

using namespace std::chrono_literals;

struct HarnessConfig {
  std::string local_version = "1.0.0";
  bool installed = true;
  bool uninstaller_is_folder = false;
  bool appdata = true;
  bool localappdata = true;
  bool fail_client = false;
  // False: set-up creates the seven entries but no tray icon.
  bool tray_icon = true;
  // Written to update-state.json before start.
  std::optional<std::string> state_file;
  UpdaterTimings timings{
      .first_check_delay = 1h, .check_interval = 1h, .download_timeout = kPatience, .sleep = {}};
  std::chrono::milliseconds http_timeout = kPatience;
  // Prepended to PATH while the application runs.
  std::optional<std::filesystem::path> path_prefix;
  std::optional<std::string> feed_override;  // in place of the local feed's address
  std::string feed_suffix;                   // appended to the local feed's address
  // Runs on the data folders (the harness's root) before the application starts.
  std::function<void(const std::filesystem::path& root)> prepare;
};

// A handler that waits until the test opens it (or the server goes away).
class Gate {
 public:
  void close();
  void open();
  void pass(const TestServer& server);

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool closed_ = false;
};

class UpdateHarness {
 public:
  explicit UpdateHarness(HarnessConfig config = {});
  ~UpdateHarness();
  UpdateHarness(const UpdateHarness&) = delete;
  UpdateHarness& operator=(const UpdateHarness&) = delete;

  // The feed answers with `body` (status 200 unless set).
  void set_feed(std::string body, int status = 200);
  // A feed naming an installer of `bytes` under /downloads/VeltoNote-<version>.exe.
  void offer(const std::string& version, std::string bytes);
  void set_installer(std::string bytes, int status = 200);
  // Sends the installer in `chunks` pieces with `gap` between them; with `complete` false the
  // connection drops after the last piece instead of ending the body.
  void set_installer_pacing(int chunks, std::chrono::milliseconds gap, bool complete = true);
  std::string installer_url(const std::string& version) const;

  std::shared_ptr<Updater> updater() const;
  std::size_t feed_requests() const;
  std::size_t installer_requests() const;

  // The log file's whole text.
  std::string log() const;
  std::size_t log_count(const std::string& needle) const;
  bool wait_log(const std::string& needle, std::chrono::milliseconds timeout = kPatience) const;
  bool wait_until(const std::function<bool()>& condition,
                  std::chrono::milliseconds timeout = kPatience) const;
  // The current tray menu as "id:text[:disabled]" entries.
  std::vector<std::string> tray_menu() const;
  bool wait_tray(const std::vector<std::string>& menu,
                 std::chrono::milliseconds timeout = kPatience) const;
  std::vector<std::string> notification_titles() const;
  std::optional<shell::headless::DialogView> wait_dialog(
      std::chrono::milliseconds timeout = kPatience) const;

  // Asks the application to exit and waits until its loop and tasks have ended.
  void quit();

  std::filesystem::path root() const { return root_; }
  std::filesystem::path updates() const;
  std::filesystem::path state_file() const;

  // The server's handlers use the gates and what is served: declared before the server, they
  // outlive a handler that is still running while the server shuts down.
 private:
  mutable std::mutex mutex_;
  std::string feed_body_;
  int feed_status_ = 200;
  std::string installer_body_;
  int installer_status_ = 200;
  int installer_chunks_ = 1;
  std::chrono::milliseconds installer_gap_{0};
  bool installer_complete_ = true;

 public:
  Gate feed_gate;
  Gate installer_gate;
  TestTls tls{{"download.velto.work"}};
  TestServer server{tls};
  RunningApp running{RunningApp::Unbuilt{}};
  std::shared_ptr<shell::headless::Driver> driver = running.headless.driver;
  std::optional<shell::App>& app = running.app;

 private:
  void serve();
  void set_env(const char* name, const std::optional<std::string>& value);

  HarnessConfig config_;
  TempFolder folder_{"update"};
  std::filesystem::path root_ = folder_.path();
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_env_;
};

// Random bytes of the given length.
std::string random_bytes(std::size_t length);
// The feed's JSON object.
std::string feed_json(const std::string& version, const std::string& url, const std::string& sha256,
                      std::uint64_t size);

}  // namespace velto::test
