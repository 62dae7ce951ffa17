#pragma once
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace velto {

// Shared between set-up and the poll task; each field under its own lock.
struct PollShared {
  std::mutex seen_mutex;
  std::optional<std::vector<std::string>> seen_ids;  // absent until the first success
  std::mutex org_mutex;
  std::optional<std::string> org_id;
};

}  // namespace velto
