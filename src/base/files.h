#pragma once
// File helpers. Every failure is the system's error text.
#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"

namespace velto {

Status create_dirs(const std::filesystem::path& dir);  // with parents; existing is fine
Result<std::string> read_file(const std::filesystem::path& path);
Status write_file(const std::filesystem::path& path, std::string_view bytes);  // create or truncate
// Appends to the file, created if missing, in one write where the system allows.
Status append_file(const std::filesystem::path& path, std::string_view bytes);
// Writes `tmp` (flushed to the disk), then renames it over `path`.
Status atomic_replace(const std::filesystem::path& path, const std::filesystem::path& tmp,
                      std::string_view bytes);
// Metadata of a path (any kind of file, folders included). A symbolic link is followed, so a
// dangling one has no metadata.
Result<std::filesystem::file_status> path_metadata(const std::filesystem::path& path);

}  // namespace velto
