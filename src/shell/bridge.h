#pragma once
// The page-to-shell bridge, shared by every backend: each call is checked against the
// command authority before anything runs.
#include <string>

#include "base/result.h"
#include "shell/types.h"

namespace velto::shell {

// The reply to a page call: checks `call` with context.commands, then answers the commands
// this shell implements for local content (plugin:app|version, name, identifier as JSON
// strings); other admitted commands answer an error saying this shell does not implement them.
Result<std::string> handle_page_call(const AppContext& context, const BridgeCall& call);

}  // namespace velto::shell
