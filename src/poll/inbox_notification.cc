#include "poll/inbox_notification.h"

#include <fmt/format.h>

#include "base/text.h"
#include "app/log.h"
#include "poll/poll_text.h"
#include "poll/seen_ids.h"

namespace velto {

// The server's texts reach the desktop's C-string APIs: a NUL must not cut them short.
std::string notification_title(const InboxItem& item) {
  return truncate_chars(normalize_text(replace_nul(item.title), "青禾笺"), TITLE_MAX_CHARS);
}

std::string notification_body(const InboxItem& item) {
  const std::string& source = trim_white_space(item.body).empty() ? item.preview : item.body;
  return truncate_chars(normalize_text(replace_nul(source), "点开看看"), BODY_MAX_CHARS);
}

void show_inbox_notifications(const shell::App& app, const std::vector<InboxItem>& items) {
  for (const InboxItem& item : items) {
    // The id is already remembered, so a failed notification is not tried again.
    const Status shown =
        app.notifications().show(notification_title(item), notification_body(item));
    if (shown) {
      log_line(fmt::format("notification shown delivery={}", id_prefix(item.delivery_id)));
    } else {
      log_line(fmt::format("notification failed delivery={} err={}", id_prefix(item.delivery_id),
                           shown.error()));
    }
  }
}

}  // namespace velto
