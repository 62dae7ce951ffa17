#pragma once
#include <string>
#include <vector>

#include "base/result.h"

namespace velto::shell {

// Starts `program` (looked up on PATH) with `args`, hidden, without waiting for it.
Status spawn_detached(const std::string& program, const std::vector<std::string>& args);

// Ends this process at once with `code`, whatever its other threads are doing: what the C
// streams still buffer is written first, then nothing more of the program runs (no exit
// handlers, no destructors of static objects).
[[noreturn]] void end_process_now(int code);

}  // namespace velto::shell
