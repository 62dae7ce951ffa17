#pragma once
// Installers in the per-user updates folder: reuse of a verified one, or a verified download.
#include <chrono>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "base/result.h"
#include "net/http_client.h"
#include "update/release.h"
#include "update/updater.h"

namespace velto {

// $LOCALAPPDATA/velto-note-desktop/updates; none without LOCALAPPDATA.
std::optional<std::filesystem::path> updates_dir();
// "VeltoNote-{version}.exe" inside `dir`, refused when the name could leave the folder or
// is not a plain file name.
Result<std::filesystem::path> installer_path(const std::filesystem::path& dir,
                                             std::string_view version);
// A verified installer of the release (length and digest), or none. Creates and logs nothing.
std::optional<std::filesystem::path> find_cached_installer(const Release& release);
// Removes every file whose extension is "exe" in any letter case.
void remove_stale_installers(const std::filesystem::path& dir);
// Downloads, verifies and writes the release's installer; `timeout` is the whole request's.
Result<PendingInstaller> download_installer(const net::HttpClient& client,
                                            std::chrono::milliseconds timeout,
                                            const Release& release, std::stop_token stop);

}  // namespace velto
