#pragma once
// The per-user data folders. Each variable is read anew on every use; unset or not valid
// UTF-8 means the folder does not exist for that use.
#include <filesystem>
#include <optional>

namespace velto {

inline constexpr const char* kPackageName = "velto-note-desktop";

// $APPDATA/velto-note-desktop
std::optional<std::filesystem::path> roaming_data_dir();
// $LOCALAPPDATA/velto-note-desktop
std::optional<std::filesystem::path> local_data_dir();

}  // namespace velto
