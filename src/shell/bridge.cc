/*
 * Answers a page's bridge call: without a command authority, or when it rejects the call, nothing
 * runs; only admitted local calls get the three app answers as JSON strings.
 */
#include "shell/bridge.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace velto::shell {
namespace {

std::string json_string(const std::string& text) {
  // The replace handler turns invalid UTF-8 bytes into U+FFFD instead of throwing, so a malformed
  // name still yields a reply.
  return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

Result<std::string> handle_page_call(const AppContext& context, const BridgeCall& call) {
  if (!context.commands) return fail(fmt::format("Command {} not allowed by ACL", call.command));
  if (Status admitted = context.commands->check(call); !admitted) return fail(admitted.error());
  if (call.local) {
    if (call.command == "plugin:app|version") {
      return json_string(context.package.version.str());
    }
    if (call.command == "plugin:app|name") return json_string(context.package.name);
    if (call.command == "plugin:app|identifier") return json_string(context.identifier);
  }
  return fail(fmt::format("command {} is not implemented by this shell", call.command));
}

}  // namespace velto::shell
