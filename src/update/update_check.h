#pragma once
// One update check and the helpers the download and the prompt share.
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>

#include "base/result.h"
#include "shell/app.h"
#include "update/release.h"
#include "update/updater.h"

namespace velto {

// The periodic check task (installed builds only).
void auto_update_loop(std::stop_token stop, std::shared_ptr<Updater> updater);
// One manual check as a task.
void update_check_task(std::stop_token stop, std::shared_ptr<Updater> updater);
void check_for_update(const std::shared_ptr<Updater>& updater, bool manual,
                      std::stop_token stop = {});

// The package version as Semantic Versioning text.
std::string app_version_string(const shell::App& app);
// `url` + ("&" when it holds "?", else "?") + `query`.
std::string append_query(std::string_view url, std::string_view query);
// Shows one notification and logs whether it was shown.
void notify_update(const shell::App& app, const std::string& title, const std::string& body);
// The feed body as a Release: lossy UTF-8, then the strict record decoder.
Result<Release> decode_release(std::string_view body);
// True only when both parse (trimmed) and the remote ranks strictly above the local version.
bool is_newer(std::string_view remote, std::string_view local);
// True while `refusal` postpones `version` (same text byte for byte, less than 24 h ago; a
// refusal in the future counts as just made).
bool refusal_holds(const Refusal& refusal, std::string_view version, std::uint64_t now);

}  // namespace velto
