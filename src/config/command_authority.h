#pragma once
// The command authority: permission data of every command group and the resolved command
// table that the page-to-shell bridge checks each call against.
#include <memory>

#include "shell/types.h"

namespace velto {

class CommandAuthority;

// Built once, on the configuration thread.
std::shared_ptr<const CommandAuthority> build_command_authority();
// The same object as the gate the shell's bridge checks calls with.
std::shared_ptr<const shell::CommandGate> as_command_gate(std::shared_ptr<const CommandAuthority> authority);

}  // namespace velto
