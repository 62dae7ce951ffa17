#pragma once
// The updater's start: the HTTP client, the refusal kept from an earlier run, installed or
// portable, and the periodic check.
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/tray_items.h"
#include "base/result.h"
#include "net/http_client.h"
#include "shell/app.h"
#include "update/updater.h"

namespace velto {

// Test seams of init_updater; the program passes the defaults. Nothing a user sets reaches them.
struct UpdaterOptions {
  UpdaterTimings timings;
  std::chrono::milliseconds http_timeout{std::chrono::seconds(update::HTTP_TIMEOUT_SECS)};
  // The folder searched for "uninstall.exe"; none: the running program's folder.
  std::optional<std::filesystem::path> program_dir;
  std::optional<std::string> test_ca_file;
  std::vector<std::string> test_resolve;
  // Replaces net::HttpClient::build (to make the build fail).
  std::function<Result<net::HttpClient>(const net::HttpClientOptions&)> build_client;
};

// Set-up step; never fails set-up. `feed_url` is the version feed's address as configured.
void init_updater(const shell::App& app, TrayItems tray_items, std::string feed_url,
                  const UpdaterOptions& options = {});
// The folder of the running program file.
std::optional<std::filesystem::path> running_program_dir();

}  // namespace velto
