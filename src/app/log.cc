#include "app/log.h"

#include <cerrno>
#include <string>

#include <fmt/format.h>

#include "app/data_dirs.h"
#include "base/clock.h"
#include "base/files.h"
#include "base/text.h"
#include "shell/console.h"

namespace velto {
namespace {

void append_to_file(std::string_view line) {
  const auto roaming = roaming_data_dir();
  if (!roaming) return;
  const std::filesystem::path logs = *roaming / "logs";
  if (!create_dirs(logs)) return;
  (void)append_file(logs / "desktop.log", line);  // a line that cannot be kept is dropped
}

}  // namespace

void log_line(std::string_view message) {
  const int saved_errno = errno;
  const std::string line = fmt::format("{} {}\n", unix_now_secs(), message);
  // One write per echo so lines of concurrent callers do not interleave.
  shell::write_stderr(fmt::format("[velto-desktop] {}\n", trim_white_space_end(line)));
  append_to_file(line);
  errno = saved_errno;
}

}  // namespace velto
