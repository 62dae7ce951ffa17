#pragma once
#include <string_view>

namespace velto {

// "<unix seconds> <message>\n", echoed to standard error with "[velto-desktop] " and appended
// to "desktop.log" in the roaming data folder's "logs". Never fails towards the caller.
void log_line(std::string_view message);

}  // namespace velto
