#pragma once
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "shell/app.h"

namespace velto {

// Shared between set-up and the poll task; each field under its own lock.
struct PollShared {
  std::mutex seen_mutex;
  std::optional<std::vector<std::string>> seen_ids;  // absent until the first success
  std::mutex org_mutex;
  std::optional<std::string> org_id;
};

struct PollOptions {
  std::chrono::milliseconds interval{std::chrono::seconds(60)};
};

// The inbox poll task: a cycle at once, then one per interval (cut short by POLL_WAKE).
void poll_inbox_loop(std::stop_token stop, shell::App app, std::string base,
                     std::shared_ptr<PollShared> shared, PollOptions options = {});

}  // namespace velto
