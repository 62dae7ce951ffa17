#include "base/file_sys.h"

#include <io.h>

namespace velto::file_sys {

std::FILE* open(const std::filesystem::path& path, Mode mode) {
  switch (mode) {
    case Mode::Read: return ::_wfopen(path.c_str(), L"rb");
    case Mode::Write: return ::_wfopen(path.c_str(), L"wb");
    case Mode::Append: return ::_wfopen(path.c_str(), L"abN");
  }
  return nullptr;
}

bool flush_to_disk(std::FILE* f) {
  if (std::fflush(f) != 0) return false;
  return ::_commit(::_fileno(f)) == 0;
}

}  // namespace velto::file_sys
