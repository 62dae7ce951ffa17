#pragma once
#include <memory>

#include "shell/types.h"

namespace velto {

// The embedded asset table the program was built with.
std::shared_ptr<const shell::AssetSource> embedded_assets();

// The one value the shell is built from. A version text that does not parse is a fatal stop.
shell::AppContext build_app_context(std::shared_ptr<const shell::AssetSource> assets);

}  // namespace velto
