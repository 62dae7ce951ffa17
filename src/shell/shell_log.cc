/*
 * Keeps one process-wide log callback behind a mutex; shell_log copies it under the lock and calls
 * the copy unlocked, so the callback may itself log or replace the log.
 */
#include "shell/shell_log.h"

#include <mutex>

namespace velto::shell {
namespace {

std::mutex log_mutex;
std::function<void(std::string_view)>& current_log() {
  static std::function<void(std::string_view)> log;
  return log;
}

}  // namespace

void set_shell_log(std::function<void(std::string_view)> log) {
  std::lock_guard lock(log_mutex);
  current_log() = std::move(log);
}

void shell_log(std::string_view message) {
  std::function<void(std::string_view)> log;
  {
    std::lock_guard lock(log_mutex);
    log = current_log();
  }
  if (log) log(message);
}

}  // namespace velto::shell
