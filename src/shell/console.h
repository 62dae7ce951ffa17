#pragma once
#include <string_view>

namespace velto::shell {

// Writes all of `text` to standard error; errors are ignored. A standard error that nobody
// reads any more (a closed pipe) never ends the process.
void write_stderr(std::string_view text);

}  // namespace velto::shell
