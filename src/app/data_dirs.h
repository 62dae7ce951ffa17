#pragma once
// The program's per-user data folders: its own folder inside the per-user base folders the
// shell gives (see shell/user_dirs.h). Read anew on every use; absent means the folder does
// not exist for that use.
#include <filesystem>
#include <optional>

namespace velto {

// <roaming base>/velto-note-desktop: settings, the log, the update state.
std::optional<std::filesystem::path> roaming_data_dir();
// <local base>/velto-note-desktop: downloaded installers.
std::optional<std::filesystem::path> local_data_dir();

}  // namespace velto
