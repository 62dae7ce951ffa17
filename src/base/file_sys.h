#pragma once
// The system's side of opening a file by its path, apart from the portable file helpers.
#include <cstdio>
#include <filesystem>

namespace velto::file_sys {

enum class Mode {
  Read,    // binary, existing file
  Write,   // binary, created or truncated
  Append,  // binary, created if missing, every write at the end; not inherited by children
};

// A stdio stream of the file, or null with errno set.
std::FILE* open(const std::filesystem::path& path, Mode mode);
// Flushes the stream and the file's data to the disk; false with errno set.
bool flush_to_disk(std::FILE* f);

}  // namespace velto::file_sys
