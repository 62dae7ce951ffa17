#include "poll/seen_ids.h"

#include <unordered_set>

#include "base/text.h"

namespace velto {

std::string id_prefix(std::string_view id) { return std::string(take_chars(id, ID_LOG_CHARS)); }

std::vector<std::string> compact_seen_ids(const std::vector<std::string>& ids) {
  std::unordered_set<std::string_view> kept;
  std::vector<std::string> out;
  for (const std::string& id : ids) {
    if (id.empty() || !kept.insert(id).second) continue;
    out.push_back(id);
  }
  if (out.size() > SEEN_IDS_LIMIT) {
    out.erase(out.begin(), out.end() - static_cast<std::ptrdiff_t>(SEEN_IDS_LIMIT));
  }
  return out;
}

std::vector<InboxItem> take_unseen_items(std::optional<std::vector<std::string>>& seen,
                                         const std::vector<InboxItem>& items) {
  if (!seen) {
    std::vector<std::string> ids;
    ids.reserve(items.size());
    for (const InboxItem& item : items) ids.push_back(item.delivery_id);
    seen = compact_seen_ids(ids);
    return {};
  }
  // Only what was remembered before this scan counts as known: a repeated unseen id is
  // handled at each occurrence and remembered once.
  const std::unordered_set<std::string_view> known(seen->begin(), seen->end());
  std::vector<std::string> next = *seen;
  std::vector<InboxItem> queue;
  for (const InboxItem& item : items) {
    if (item.delivery_id.empty() || known.contains(item.delivery_id)) continue;
    if (item.unread) {
      // A fourth unseen unread item ends the scan; the rest wait for the next cycle.
      if (queue.size() == MAX_NOTIFICATIONS_PER_POLL) break;
      queue.push_back(item);
    }
    next.push_back(item.delivery_id);
  }
  seen = compact_seen_ids(next);
  return queue;
}

}  // namespace velto
