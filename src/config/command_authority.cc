/*
 * Resolves the build-time command groups and capabilities into two tables, allowed and denied,
 * keyed by command key, and answers each bridge call from them. resolve expands every permission
 * reference of a capability through nested sets into group and command grants. It then records one
 * entry per grant for each context the capability covers. admit consults denied before allowed,
 * and check reduces its answer to a status. build_command_authority runs resolve once and hands
 * the result to the shell as its command gate.
 */
#include "config/command_authority.h"

#include <fmt/format.h>

#include <set>
#include <utility>

#include "base/result.h"
#include "config/command_authority_model.h"

namespace velto {
namespace {

// This bounds nesting for resolve_reference. Capability references start at depth 0, so a chain
// deeper than 32 sets fails instead of recursing without end, and so does a set that names itself.
constexpr int kMaxSetDepth = 32;

struct GroupCommand {
  std::string group;
  std::string command;
  auto operator<=>(const GroupCommand&) const = default;
};

struct Grants {
  std::set<GroupCommand> allowed;
  std::set<GroupCommand> denied;
};

const CommandGroup* find_group(const std::vector<CommandGroup>& groups, const std::string& name) {
  for (const auto& group : groups) {
    if (group.name == name) return &group;
  }
  return nullptr;
}

// Splits a reference at its last colon: "core:path:default" names "default" of "core:path".
std::pair<std::string, std::string> split_reference(const std::string& ref,
                                                    const std::string& own_group) {
  // Without a colon the reference stays in the caller's group. From a capability the own group is
  // empty, so a bare name looks up a group whose name is empty.
  auto colon = ref.rfind(':');
  if (colon == std::string::npos) return {own_group, ref};
  return {ref.substr(0, colon), ref.substr(colon + 1)};
}

// Adds the grants a reference names. A permission with that identifier is tried first, then the
// group's default set, then its named sets. Set members resolve recursively, with the set's group
// as their own. Example: "core:default" leads to core's default set, whose member
// "core:path:default" leads to "allow-resolve" in core:path, which adds {core:path, resolve} to
// allowed.
Status resolve_reference(const std::vector<CommandGroup>& groups, const std::string& ref,
                         const std::string& own_group, int depth, Grants& grants) {
  if (depth > kMaxSetDepth) return fail(fmt::format("permission set `{}` nests too deeply", ref));
  auto [group_name, identifier] = split_reference(ref, own_group);
  const CommandGroup* group = find_group(groups, group_name);
  if (group == nullptr) return fail(fmt::format("unknown command group `{}`", group_name));
  const Manifest& manifest = group->manifest;

  for (const Permission& permission : manifest.permissions) {
    if (permission.identifier != identifier) continue;
    for (const auto& command : permission.allow) grants.allowed.insert({group_name, command});
    for (const auto& command : permission.deny) grants.denied.insert({group_name, command});
    // Only the first permission with this identifier counts; a set of the same name is then never
    // looked at.
    return {};
  }
  const PermissionSet* set = nullptr;
  if (manifest.default_set && manifest.default_set->identifier == identifier) {
    set = &*manifest.default_set;
  } else if (auto it = manifest.sets.find(identifier); it != manifest.sets.end()) {
    set = &it->second;
  }
  if (set == nullptr) {
    return fail(
        fmt::format("permission `{}` not found in command group `{}`", identifier, group_name));
  }
  for (const auto& member : set->members) {
    if (auto status = resolve_reference(groups, member, group_name, depth + 1, grants); !status) {
      return status;
    }
  }
  return {};
}

// operator[] creates the key's list on first use. An entry equal in every field to one already
// listed is skipped, so the same grant from two capabilities with the same context is stored once.
void add_entry(CommandTable& table, const std::string& key, const ResolvedEntry& entry) {
  auto& entries = table[key];
  for (const auto& existing : entries) {
    if (existing.local == entry.local && existing.url_pattern == entry.url_pattern &&
        existing.windows == entry.windows && existing.webviews == entry.webviews &&
        existing.scope_id == entry.scope_id) {
      return;
    }
  }
  entries.push_back(entry);
}

// Yields one local entry when the capability covers local content, plus one per remote URL, each
// carrying the capability's label lists. A capability with neither yields no entries and so grants
// nothing.
std::vector<ResolvedEntry> entries_for(const Capability& capability) {
  std::vector<ResolvedEntry> entries;
  if (capability.local) entries.push_back({true, "", capability.windows, capability.webviews, {}});
  for (const auto& url : capability.remote_urls) {
    entries.push_back({false, url, capability.windows, capability.webviews, {}});
  }
  return entries;
}

// Patterns are plain labels and addresses, matched whole.
bool matches_any(const std::vector<std::string>& patterns, const std::string& text) {
  for (const auto& pattern : patterns) {
    if (pattern == text) return true;
  }
  return false;
}

// A local entry answers only local calls; a remote entry answers only remote calls whose URL
// equals its pattern exactly.
bool context_matches(const ResolvedEntry& entry, const shell::BridgeCall& call) {
  if (entry.local) return call.local;
  return !call.local && entry.url_pattern == call.url;
}

}  // namespace

// Drops a leading "core:" from the group: ("core:path", "join") gives "plugin:path|join", and
// ("autostart", "enable") gives "plugin:autostart|enable".
std::string command_key(const std::string& group, const std::string& command) {
  constexpr std::string_view kCorePrefix = "core:";
  std::string_view name = group;
  if (name.starts_with(kCorePrefix)) name.remove_prefix(kCorePrefix.size());
  return fmt::format("plugin:{}|{}", name, command);
}

Capability main_window_capability() {
  return Capability{.windows = {"main"},
                    .webviews = {},
                    .local = true,
                    .remote_urls = {},
                    .permissions = {"core:default"}};
}

Result<CommandAuthority> CommandAuthority::resolve(std::vector<CommandGroup> groups,
                                                   const std::vector<Capability>& capabilities) {
  CommandAuthority authority;
  for (const Capability& capability : capabilities) {
    Grants grants;
    for (const auto& ref : capability.permissions) {
      // A capability names other groups' permissions; it has no group of its own.
      if (auto status = resolve_reference(groups, ref, "", 0, grants); !status) {
        return std::unexpected(status.error());
      }
    }
    for (const ResolvedEntry& entry : entries_for(capability)) {
      for (const auto& grant : grants.allowed) {
        add_entry(authority.allowed_, command_key(grant.group, grant.command), entry);
      }
      for (const auto& grant : grants.denied) {
        add_entry(authority.denied_, command_key(grant.group, grant.command), entry);
      }
    }
  }
  authority.groups_ = std::move(groups);
  return authority;
}

Result<std::vector<const ResolvedEntry*>> CommandAuthority::admit(
    const shell::BridgeCall& call) const {
  auto refusal = [&] { return fail(fmt::format("Command {} not allowed by ACL", call.command)); };
  // A deny entry whose context matches refuses the call whatever its window or web view label; the
  // label lists of deny entries are never consulted.
  if (auto it = denied_.find(call.command); it != denied_.end()) {
    for (const auto& entry : it->second) {
      if (context_matches(entry, call)) return refusal();
    }
  }
  std::vector<const ResolvedEntry*> admitting;
  if (auto it = allowed_.find(call.command); it != allowed_.end()) {
    for (const auto& entry : it->second) {
      if (!context_matches(entry, call)) continue;
      // Either label list may admit the call. Because main_window_capability has an empty web view
      // list, only the window label "main" does.
      if (matches_any(entry.webviews, call.webview_label) ||
          matches_any(entry.windows, call.window_label)) {
        admitting.push_back(&entry);
      }
    }
  }
  // When no allowed entry matches, including when the command is absent from allowed_, the call is
  // refused with the same message as a deny.
  if (admitting.empty()) return refusal();
  return admitting;
}

Status CommandAuthority::check(const shell::BridgeCall& call) const {
  auto admitted = admit(call);
  if (!admitted) return std::unexpected(admitted.error());
  return {};
}

std::shared_ptr<const shell::CommandGate> build_command_authority() {
  auto authority = CommandAuthority::resolve(command_groups(), {main_window_capability()});
  // The tables are fixed at build time; a reference that names nothing is a build mistake.
  if (!authority) fatal_stop(fmt::format("command permission tables: {}", authority.error()));
  return std::make_shared<const CommandAuthority>(std::move(*authority));
}

}  // namespace velto
