#include "main/log.h"

#include <cerrno>
#include <string>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>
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

// Standard error may be a pipe nobody reads any more: the echo must not end the process
// with SIGPIPE, so the signal is held back for this thread and a raised one is taken away.
void echo(std::string_view text) {
  sigset_t pipe_only, old;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  const bool masked = pthread_sigmask(SIG_BLOCK, &pipe_only, &old) == 0;
  errno = 0;
  write_all(STDERR_FILENO, text);
  if (masked) {
    if (errno == EPIPE) {
      const timespec no_wait{};
      while (sigtimedwait(&pipe_only, nullptr, &no_wait) < 0 && errno == EINTR) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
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
  echo(fmt::format("[velto-desktop] {}\n", trim_white_space_end(line)));
  append_to_file(line);
  errno = saved_errno;
}

}  // namespace velto
