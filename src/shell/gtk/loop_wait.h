#pragma once
// Waiting on the main thread for an answer that this same thread's loop brings.
#include <vector>

#include "base/result.h"
#include "shell/cookie_wait.h"

namespace velto::shell::gtk {

// Turns the default main context until the wait is answered, at most the wait's time limit.
Result<std::vector<Cookie>> wait_turning_loop(CookieWait& wait);

}  // namespace velto::shell::gtk
