#pragma once
// The updater's desktop notifications.
#include <string>

#include "shell/app.h"

namespace velto {

// Shows one notification and logs whether it was shown.
void notify_update(const shell::App& app, const std::string& title, const std::string& body);

}  // namespace velto
