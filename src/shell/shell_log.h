#pragma once
// Where the shell's own reports go (a web view that cannot start, say): the program routes
// them into its log, which lives in a layer above the shell.
#include <functional>
#include <string_view>

namespace velto::shell {

void set_shell_log(std::function<void(std::string_view)> log);
// Any thread; dropped until a log is set.
void shell_log(std::string_view message);

}  // namespace velto::shell
