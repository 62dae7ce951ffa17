#pragma once
// The command authority: the command groups, the capability granted to the main window and
// the resolved command table the bridge checks calls against.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "config/command_groups.h"
#include "shell/types.h"

namespace velto {

struct Capability {
  std::vector<std::string> windows;   // window label patterns
  std::vector<std::string> webviews;  // web view label patterns
  bool local = false;
  std::vector<std::string> remote_urls;  // URL patterns of remote content
  std::vector<std::string> permissions;  // references, as in a permission set
};

struct ResolvedEntry {
  bool local = true;  // else remote with `url_pattern`
  std::string url_pattern;
  std::vector<std::string> windows;
  std::vector<std::string> webviews;
  std::optional<std::uint64_t> scope_id;
};

using CommandTable = std::map<std::string, std::vector<ResolvedEntry>>;

class CommandAuthority final : public shell::CommandGate {
 public:
  // Resolves the capabilities over the groups; a reference naming nothing is an error.
  static Result<CommandAuthority> resolve(std::vector<CommandGroup> groups,
                                          const std::vector<Capability>& capabilities);

  const std::vector<CommandGroup>& groups() const { return groups_; }
  const CommandTable& allowed() const { return allowed_; }
  const CommandTable& denied() const { return denied_; }

  // The admitting entries, or "Command {} not allowed by ACL".
  Result<std::vector<const ResolvedEntry*>> admit(const shell::BridgeCall& call) const;
  Status check(const shell::BridgeCall& call) const override;

 private:
  std::vector<CommandGroup> groups_;
  CommandTable allowed_;
  CommandTable denied_;
};

// The main window's one capability: "core:default" for local content of "main".
Capability main_window_capability();

// The command key of a group's command: "plugin:window|title".
std::string command_key(const std::string& group, const std::string& command);

}  // namespace velto
