/*
 * The running program's path read from the /proc/self/exe link; a failed read returns the system's
 * message.
 */
#include "shell/program_file.h"

#include <system_error>

namespace velto::shell {

Result<std::filesystem::path> running_program_file() {
  std::error_code ec;
  std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return fail(ec.message());
  return program;
}

}  // namespace velto::shell
