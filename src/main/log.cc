#include "main/log.h"

#include <cerrno>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include "base/clock.h"
#include "base/files.h"
#include "base/text.h"
#include "main/data_dirs.h"

namespace velto {
namespace {

// Writes all of `bytes`; an interrupted write is retried, a write of nothing or any other
// error ends it.
void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void append_to_file(std::string_view line) {
  const auto roaming = roaming_data_dir();
  if (!roaming) return;
  const std::filesystem::path logs = *roaming / "logs";
  if (!create_dirs(logs)) return;
  const std::filesystem::path file = logs / "desktop.log";
  int fd = -1;
  do {
    fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return;
  write_all(fd, line);
  ::close(fd);
}

}  // namespace

void log_line(std::string_view message) {
  const int saved_errno = errno;
  const std::string line = fmt::format("{} {}\n", unix_now_secs(), message);
  // One write per echo so lines of concurrent callers do not interleave.
  write_all(STDERR_FILENO, fmt::format("[velto-desktop] {}\n", trim_white_space_end(line)));
  append_to_file(line);
  errno = saved_errno;
}

}  // namespace velto
