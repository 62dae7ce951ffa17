#pragma once
// File helpers. Every failure is the system's error text.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <string_view>

#include "base/result.h"

namespace velto {

Status create_dirs(const std::filesystem::path& dir);  // with parents; existing is fine
// Reads a regular file of at most `max_bytes` bytes, handed over in pieces of up to 64 KiB.
// Anything else fails without waiting on it: a folder, a FIFO, a device ("not a regular
// file") or a longer file ("larger than N bytes"), even one that grows while it is read.
Status read_file_pieces(const std::filesystem::path& path, std::uint64_t max_bytes,
                        const std::function<void(std::string_view)>& piece);
// The whole content of a regular file of at most `max_bytes` bytes, as read_file_pieces.
Result<std::string> read_file(const std::filesystem::path& path,
                              std::uint64_t max_bytes = std::numeric_limits<std::uint64_t>::max());
// The writers below never wait on what is not a file: a FIFO, a device or a folder at the path
// fails at once ("not a regular file").
Status write_file(const std::filesystem::path& path, std::string_view bytes);  // create or truncate
// Appends to the file, created if missing, in one write where the system allows.
Status append_file(const std::filesystem::path& path, std::string_view bytes);
// Writes `tmp` made afresh (anything already there is removed first; flushed to the disk),
// then renames it over `path`.
Status atomic_replace(const std::filesystem::path& path, const std::filesystem::path& tmp,
                      std::string_view bytes);
// Metadata of a path (any kind of file, folders included). A symbolic link is followed, so a
// dangling one has no metadata.
Result<std::filesystem::file_status> path_metadata(const std::filesystem::path& path);

}  // namespace velto
