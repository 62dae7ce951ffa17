#pragma once
// The desktop notification for one new inbox item: a title and a body, nothing else.
#include <cstddef>
#include <string>
#include <vector>

#include "poll/inbox_records.h"
#include "shell/app.h"

namespace velto {

inline constexpr std::size_t TITLE_MAX_CHARS = 80;
inline constexpr std::size_t BODY_MAX_CHARS = 200;

std::string notification_title(const InboxItem& item);
std::string notification_body(const InboxItem& item);

// Shows one notification per item, in order, and logs how each went.
void show_inbox_notifications(const shell::App& app, const std::vector<InboxItem>& items);

}  // namespace velto
