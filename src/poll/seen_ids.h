#pragma once
// The delivery ids the notifier remembers, and the scan that picks what to notify.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "poll/inbox_records.h"

namespace velto {

inline constexpr std::size_t MAX_NOTIFICATIONS_PER_POLL = 3;
inline constexpr std::size_t SEEN_IDS_LIMIT = 200;
inline constexpr std::size_t ID_LOG_CHARS = 8;

// The first 8 characters: all an id may show of itself in a log line.
std::string id_prefix(std::string_view id);
// First occurrences of the non-empty ids, in order; only the last 200 when more remain.
std::vector<std::string> compact_seen_ids(const std::vector<std::string>& ids);

// Updates `seen` with the items and gives those to notify, in response order. The first call
// (absent `seen`) only remembers; later calls queue at most three unseen unread items.
std::vector<InboxItem> take_unseen_items(std::optional<std::vector<std::string>>& seen,
                                         const std::vector<InboxItem>& items);

}  // namespace velto
