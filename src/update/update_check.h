#pragma once
// One update check: the feed, the decisions on it, a reused or downloaded installer and the
// prompt. Only one check runs at a time; another one meanwhile is skipped.
#include <memory>
#include <stop_token>

#include "update/updater.h"

namespace velto {

// The periodic check task (installed builds only).
void auto_update_loop(std::stop_token stop, std::shared_ptr<Updater> updater);
// One check as the periodic task runs it: the outcome is logged, and only a ready installer
// is shown to the user (the prompt).
void check_for_update(const std::shared_ptr<Updater>& updater, std::stop_token stop = {});
// One check the user asked for: as check_for_update, and every other outcome is told in a
// notification; while an installer is ready, it is offered again instead.
void manual_check(const std::shared_ptr<Updater>& updater, std::stop_token stop = {});

}  // namespace velto
