#pragma once
// The permission model of the page-to-shell bridge: command groups, their manifests of
// permissions and permission sets.
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace velto {

struct Permission {
  std::string identifier;
  std::vector<std::string> allow;  // command names of the permission's own group
  std::vector<std::string> deny;
};

struct PermissionSet {
  std::string identifier;
  std::string description;
  // A reference without a colon names a permission or set of the same group; with a colon,
  // the text before the last colon is another group's name.
  std::vector<std::string> members;
};

struct Manifest {
  std::vector<Permission> permissions;  // ordered by identifier, byte order
  std::optional<PermissionSet> default_set;
  std::map<std::string, PermissionSet> sets;  // further sets
};

struct CommandGroup {
  std::string name;
  Manifest manifest;
};

inline Permission allow(std::string identifier, std::string command) {
  return {std::move(identifier), {std::move(command)}, {}};
}
inline Permission deny(std::string identifier, std::string command) {
  return {std::move(identifier), {}, {std::move(command)}};
}

// The thirteen command groups, ordered by name in byte order.
std::vector<CommandGroup> command_groups();

void add_core_groups(std::vector<CommandGroup>& groups);
void add_tray_groups(std::vector<CommandGroup>& groups);
void add_window_groups(std::vector<CommandGroup>& groups);

}  // namespace velto
