#pragma once
// The install prompt, "later" and "install".
#include <memory>
#include <string>
#include <string_view>

#include "shell/facilities.h"
#include "update/updater.h"

namespace velto {

// Notifies and asks once (a prompt already on screen is not asked again).
void prompt_install(const std::shared_ptr<Updater>& updater, const std::string& version);
// Starts the launcher for the downloaded installer and exits.
void install_update(const std::shared_ptr<Updater>& updater);
// Postpones the downloaded version for 24 hours.
void refuse_update(const std::shared_ptr<Updater>& updater);

// The dialog's answer closure (runs on the dialog facility's waiter thread). A prompt that was
// not shown frees the slot and records nothing.
void answer_install_prompt(const std::shared_ptr<Updater>& updater,
                           const shell::DialogAnswer& answer);
// "run-update.bat": five CRLF lines that wait, run `installer_name` silently from the
// script's folder and start the installed program again.
std::string launcher_script(std::string_view installer_name);

}  // namespace velto
