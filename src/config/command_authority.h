#pragma once
// The command authority: permission data of every command group and the resolved command
// table that the page-to-shell bridge checks each call against.
#include <memory>

#include "shell/types.h"

namespace velto {

// Built once, on the configuration thread; handed to the shell as its command gate.
std::shared_ptr<const shell::CommandGate> build_command_authority();

}  // namespace velto
