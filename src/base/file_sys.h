#pragma once
// The system's side of opening a file by its path, apart from the portable file helpers.
#include <cstdint>
#include <cstdio>
#include <filesystem>

namespace velto::file_sys {

enum class Mode {
  Read,       // binary, an existing file
  Write,      // binary, created or truncated
  Append,     // binary, created if missing, every write at the end
  CreateNew,  // binary, a new file only: fails when anything is at the path
};

// A file opened only when it is a regular file (or a new one). The open never waits (a FIFO
// without its other end, a device); a file of another kind is closed again at once. No mode
// is inherited by programs we start.
struct RegularFile {
  std::FILE* file = nullptr;  // null: not opened (errno set when `regular` is still true)
  bool regular = true;        // false: the path names something other than a regular file
  std::uint64_t size = 0;     // the length when it was opened
};
RegularFile open_regular(const std::filesystem::path& path, Mode mode = Mode::Read);
// Flushes the stream and the file's data to the disk; false with errno set.
bool flush_to_disk(std::FILE* f);

}  // namespace velto::file_sys
