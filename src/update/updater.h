#pragma once
// The updater's shared record and its constants.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "app/tray_items.h"
#include "net/http_client.h"
#include "shell/app.h"

namespace velto {

inline constexpr std::string_view DOWNLOAD_HOST = "download.velto.work";
inline constexpr std::string_view DEFAULT_FEED_URL =
    "https://download.velto.work/downloads/version";
namespace update {
inline constexpr std::uint64_t HTTP_TIMEOUT_SECS = 20;
}  // namespace update
inline constexpr std::uint64_t DOWNLOAD_TIMEOUT_SECS = 180;
inline constexpr std::uint64_t FIRST_CHECK_DELAY_SECS = 10;
inline constexpr std::uint64_t CHECK_INTERVAL_SECS = 1800;
inline constexpr std::uint64_t REFUSAL_WINDOW_SECS = 86400;
inline constexpr std::uint64_t MAX_INSTALLER_SIZE = 209715200;
// A feed is a few hundred bytes; a larger body is not read into memory.
inline constexpr std::size_t MAX_FEED_BODY = 1 << 20;

enum class UpdateState : std::uint8_t { Idle = 0, Checking = 1, Downloading = 2, Ready = 3 };

// "Idle", "Checking", "Downloading" or "Ready".
std::string_view state_name(UpdateState state);

struct PendingInstaller {
  std::string version;  // as it stood in the feed
  std::string path;
};

struct Refusal {
  std::string version;
  std::uint64_t refused_at = 0;

  static constexpr std::string_view json_name = "Refusal";
  // Defined where the record is decoded (refusal.cc), so this header stays light.
  static constexpr auto json_fields();
};

// Durations are constants in the product; tests shorten them.
struct UpdaterTimings {
  std::chrono::milliseconds first_check_delay{std::chrono::seconds(FIRST_CHECK_DELAY_SECS)};
  std::chrono::milliseconds check_interval{std::chrono::seconds(CHECK_INTERVAL_SECS)};
  std::chrono::milliseconds download_timeout{std::chrono::seconds(DOWNLOAD_TIMEOUT_SECS)};
  // Replaces the periodic task's waits (false: stop); none: shell::sleep_for.
  std::function<bool(std::stop_token, std::chrono::milliseconds)> sleep;
};

struct Updater {
  shell::App app;
  std::string feed_url;
  net::HttpClient client;
  std::shared_ptr<std::atomic<bool>> prompt_open;
  TrayItems tray_items;
  std::mutex pending_mutex;
  std::optional<PendingInstaller> pending;
  std::mutex refusal_mutex;
  std::optional<Refusal> refusal;
  bool installed = false;
  std::atomic<UpdateState> state{UpdateState::Idle};
  UpdaterTimings timings;
};

}  // namespace velto
