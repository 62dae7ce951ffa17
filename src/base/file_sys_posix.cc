#include "base/file_sys.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace velto::file_sys {
namespace {

struct Opening {
  int flags;
  const char* stdio_mode;
};

Opening opening_for(Mode mode) {
  switch (mode) {
    case Mode::Read: return {O_RDONLY, "rb"};
    case Mode::Write: return {O_WRONLY | O_CREAT | O_TRUNC, "wb"};
    case Mode::Append: return {O_WRONLY | O_CREAT | O_APPEND, "ab"};
    case Mode::CreateNew: return {O_WRONLY | O_CREAT | O_EXCL, "wb"};
  }
  return {O_RDONLY, "rb"};
}

}  // namespace

RegularFile open_regular(const std::filesystem::path& path, Mode mode) {
  const Opening how = opening_for(mode);
  // Non-blocking, so that a FIFO never holds the open up waiting for its other end.
  const int fd = ::open(path.c_str(), how.flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) {
    // A FIFO opened for writing without a reader, a folder opened for writing: not a file
    // either way.
    if (errno == ENXIO || errno == EISDIR) return {.file = nullptr, .regular = false, .size = 0};
    return {};
  }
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
  std::FILE* f = ::fdopen(fd, how.stdio_mode);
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
