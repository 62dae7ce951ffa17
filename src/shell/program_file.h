#pragma once
#include <filesystem>

#include "base/result.h"

namespace velto::shell {

// The full path of the running program file; the system's text when it cannot be told.
Result<std::filesystem::path> running_program_file();

}  // namespace velto::shell
