#pragma once
#include <string>
#include <vector>

#include "base/result.h"

namespace velto::shell {

// Starts `program` (looked up on PATH) with `args`, hidden, without waiting for it.
Status spawn_detached(const std::string& program, const std::vector<std::string>& args);

}  // namespace velto::shell
