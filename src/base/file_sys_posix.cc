#include "base/file_sys.h"

#include <unistd.h>

namespace velto::file_sys {

std::FILE* open(const std::filesystem::path& path, Mode mode) {
  switch (mode) {
    case Mode::Read: return std::fopen(path.c_str(), "rb");
    case Mode::Write: return std::fopen(path.c_str(), "wb");
    case Mode::Append: return std::fopen(path.c_str(), "abe");
  }
  return nullptr;
}

bool flush_to_disk(std::FILE* f) {
  if (std::fflush(f) != 0) return false;
  return ::fsync(::fileno(f)) == 0;
}

}  // namespace velto::file_sys
