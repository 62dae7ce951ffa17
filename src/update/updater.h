#pragma once
// The updater's shared record and the entry points other subsystems call.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "main/tray.h"
#include "net/http_client.h"
#include "shell/app.h"

namespace velto {

enum class UpdateState : std::uint8_t { Idle = 0, Checking = 1, Downloading = 2, Ready = 3 };

struct PendingInstaller {
  std::string version;  // as it stood in the feed
  std::string path;
};

struct Refusal {
  std::string version;
  std::uint64_t refused_at = 0;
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
  std::atomic<std::uint8_t> state{0};
};

// Set-up step; never fails set-up.
void init_updater(const shell::App& app, TrayItems tray_items);
// One manual check as a task.
void update_check_task(std::stop_token stop, std::shared_ptr<Updater> updater);
void install_update(const std::shared_ptr<Updater>& updater);
void refuse_update(const std::shared_ptr<Updater>& updater);

}  // namespace velto
