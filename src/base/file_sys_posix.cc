#include "base/file_sys.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace velto::file_sys {

std::FILE* open(const std::filesystem::path& path, Mode mode) {
  switch (mode) {
    case Mode::Read: return std::fopen(path.c_str(), "rb");
    case Mode::Write: return std::fopen(path.c_str(), "wb");
    case Mode::Append: return std::fopen(path.c_str(), "abe");
  }
  return nullptr;
}

RegularFile open_regular(const std::filesystem::path& path) {
  // Non-blocking, so that opening a FIFO does not wait for a writer.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return {};
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    errno = err;
    return {};
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return {.file = nullptr, .regular = false, .size = 0};
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags != -1) (void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  std::FILE* f = ::fdopen(fd, "rb");
  if (f == nullptr) {
    const int err = errno;
    ::close(fd);
    errno = err;
    return {};
  }
  return {.file = f, .regular = true, .size = static_cast<std::uint64_t>(st.st_size)};
}

bool flush_to_disk(std::FILE* f) {
  if (std::fflush(f) != 0) return false;
  return ::fsync(::fileno(f)) == 0;
}

}  // namespace velto::file_sys
