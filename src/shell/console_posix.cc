#include "shell/console.h"

#include <cerrno>

#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

namespace velto::shell {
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

}  // namespace

// The pipe may be closed: SIGPIPE is held back for this thread while writing, and a raised
// one is taken away before the old mask returns.
void write_stderr(std::string_view text) {
  const int saved_errno = errno;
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
  errno = saved_errno;
}

}  // namespace velto::shell
