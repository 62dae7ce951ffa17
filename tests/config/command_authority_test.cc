/*
 * Tests the command authority built from the command groups. A static instance is built once and
 * shared read-only by the tests here. The group tests pin each manifest's permissions, their sort
 * order and each default set's order. The table tests pin the resolved allow table, keyed
 * "plugin:<group>|<command>". The check tests send BridgeCalls from local and remote pages and
 * require exact matches on key and window label. The resolution tests call
 * CommandAuthority::resolve directly on small capabilities.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>

#include "config/command_authority.h"
#include "config/command_authority_model.h"
#include "config/command_groups.h"
#include "expected_groups.h"

namespace velto {
namespace {

// Built once on first use. The reference dynamic_cast throws std::bad_cast if the built object is
// not a CommandAuthority.
const CommandAuthority& authority() {
  static const auto built = build_command_authority();
  return dynamic_cast<const CommandAuthority&>(*built);
}

// A linear search by exact name. An unknown name throws, so the test fails with that name instead
// of reading a missing group.
const CommandGroup& group(const std::string& name) {
  for (const auto& g : authority().groups()) {
    if (g.name == name) return g;
  }
  throw std::runtime_error("no group " + name);
}

shell::BridgeCall local_call(std::string command, std::string window = "main",
                             std::string webview = "main") {
  return {std::move(command), std::move(window), std::move(webview), true,
          "velto://localhost/index.html"};
}

// A call marked not local, from an https URL, with both labels "main".
shell::BridgeCall remote_call(std::string command) {
  return {std::move(command), "main", "main", false, "https://note.velto.work/assistant"};
}

// Plain string order puts "core" before "core:app", because a prefix sorts first.
TEST(CommandGroups, ThirteenGroupsOrderedByName) {
  std::vector<std::string> names;
  for (const auto& g : authority().groups()) names.push_back(g.name);
  EXPECT_EQ(names,
            (std::vector<std::string>{"autostart", "core", "core:app", "core:event", "core:image",
                                      "core:menu", "core:path", "core:resources", "core:tray",
                                      "core:webview", "core:window", "dialog", "notification"}));
}

// Every command has an allow and a deny permission, so permissions are twice the commands. Dialog
// is the exception: 3 commands give 10 permissions, because two alias pairs also name message.
// "core" has no permissions of its own and only a default set of 9 references.
TEST(CommandGroups, CountsPerGroup) {
  struct Row {
    std::string group;
    size_t commands, permissions, defaults;
  };
  const Row rows[] = {
      {"autostart", 3, 6, 3},       {"core", 0, 0, 9},
      {"core:app", 16, 32, 8},      {"core:event", 4, 8, 4},
      {"core:image", 5, 10, 5},     {"core:menu", 22, 44, 22},
      {"core:path", 8, 16, 8},      {"core:resources", 1, 2, 1},
      {"core:tray", 12, 24, 12},    {"core:webview", 18, 36, 4},
      {"core:window", 79, 158, 28}, {"dialog", 3, 10, 3},
      {"notification", 17, 34, 17},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.group);
    const Manifest& m = group(row.group).manifest;
    std::set<std::string> commands;
    for (const auto& p : m.permissions) {
      // Every permission names exactly one command in exactly one list.
      EXPECT_EQ(p.allow.size() + p.deny.size(), 1u) << p.identifier;
      // The set collapses aliases, so dialog's ask and confirm pairs add no extra command.
      commands.insert(p.allow.empty() ? p.deny.front() : p.allow.front());
    }
    EXPECT_EQ(commands.size(), row.commands);
    EXPECT_EQ(m.permissions.size(), row.permissions);
    ASSERT_TRUE(m.default_set.has_value());
    EXPECT_EQ(m.default_set->identifier, "default");
    EXPECT_EQ(m.default_set->description, "");
    EXPECT_EQ(m.default_set->members.size(), row.defaults);
    EXPECT_TRUE(m.sets.empty());
    // Strictly increasing identifiers mean the permissions are sorted and hold no duplicate
    // identifier.
    for (size_t i = 1; i < m.permissions.size(); ++i) {
      EXPECT_LT(m.permissions[i - 1].identifier, m.permissions[i].identifier);
    }
  }
}

// Default sets keep their declared order, so core's list is not alphabetical and window's starts
// with allow-get-all-windows.
TEST(CommandGroups, DefaultSetsKeepTheirOwnOrder) {
  const auto& window = group("core:window").manifest.default_set->members;
  EXPECT_EQ(window.front(), "allow-get-all-windows");
  EXPECT_EQ(window.back(), "allow-internal-toggle-maximize");
  EXPECT_EQ(group("core").manifest.default_set->members,
            (std::vector<std::string>{
                "core:path:default", "core:event:default", "core:window:default",
                "core:webview:default", "core:app:default", "core:image:default",
                "core:resources:default", "core:menu:default", "core:tray:default"}));
  EXPECT_EQ(group("dialog").manifest.default_set->members,
            (std::vector<std::string>{"allow-message", "allow-save", "allow-open"}));
}

// Every manifest's whole permission list and every default set's whole order.
TEST(CommandGroups, ManifestsHoldExactlyTheirPermissionsAndDefaultSets) {
  // Identifiers use hyphens where command names use underscores: get_all_windows becomes
  // allow-get-all-windows.
  const auto dashed = [](std::string text) {
    std::replace(text.begin(), text.end(), '_', '-');
    return text;
  };
  // The expected manifest is rebuilt from the command list: an allow and a deny per command, plus
  // dialog's aliases, sorted by identifier the same way. It is then compared entry by entry.
  for (const test::ExpectedGroup& expected : test::expected_groups()) {
    SCOPED_TRACE(expected.name);
    std::vector<Permission> permissions;
    for (const std::string& command : expected.commands) {
      permissions.push_back(allow("allow-" + dashed(command), command));
      permissions.push_back(deny("deny-" + dashed(command), command));
    }
    if (expected.name == "dialog") {
      // Two further pairs whose names are no command: both stand for `message`.
      for (const char* alias : {"ask", "confirm"}) {
        permissions.push_back(allow(std::string("allow-") + alias, "message"));
        permissions.push_back(deny(std::string("deny-") + alias, "message"));
      }
    }
    std::sort(permissions.begin(), permissions.end(),
              [](const Permission& a, const Permission& b) { return a.identifier < b.identifier; });
    const Manifest& m = group(expected.name).manifest;
    ASSERT_EQ(m.permissions.size(), permissions.size());
    for (std::size_t i = 0; i < permissions.size(); ++i) {
      EXPECT_EQ(m.permissions[i].identifier, permissions[i].identifier) << i;
      EXPECT_EQ(m.permissions[i].allow, permissions[i].allow) << permissions[i].identifier;
      EXPECT_EQ(m.permissions[i].deny, permissions[i].deny) << permissions[i].identifier;
    }
    ASSERT_TRUE(m.default_set.has_value());
    EXPECT_EQ(m.default_set->members, expected.default_set);
  }
}

// Every key starts with "plugin:" (7 characters), so the group is the text up to '|'. For
// "plugin:app|version", '|' is at 10 and substr(7, 3) is "app", the core: prefix being dropped.
// The 92 keys are the sum of the nine core defaults: 8+4+5+22+8+1+12+4+28. Autostart, dialog and
// notification add none.
TEST(CommandTable, NinetyTwoKeysPerGroup) {
  std::map<std::string, int> per_group;
  for (const auto& [key, entries] : authority().allowed()) {
    ASSERT_TRUE(key.starts_with("plugin:")) << key;
    per_group[key.substr(7, key.find('|') - 7)]++;
    ASSERT_EQ(entries.size(), 1u) << key;
    const ResolvedEntry& e = entries.front();
    EXPECT_TRUE(e.local);
    EXPECT_EQ(e.windows, std::vector<std::string>{"main"});
    EXPECT_TRUE(e.webviews.empty());
    EXPECT_FALSE(e.scope_id.has_value());
  }
  EXPECT_EQ(authority().allowed().size(), 92u);
  EXPECT_EQ(per_group, (std::map<std::string, int>{{"app", 8},
                                                   {"event", 4},
                                                   {"image", 5},
                                                   {"menu", 22},
                                                   {"path", 8},
                                                   {"resources", 1},
                                                   {"tray", 12},
                                                   {"webview", 4},
                                                   {"window", 28}}));
  EXPECT_TRUE(authority().denied().empty());
}

// Only keys in the table pass. Other commands of the same group, a wrong prefix, a trailing space
// or a capital letter are all refused with the same "not allowed by ACL" text.
TEST(CommandCheck, LocalMainPageAdmittedForGrantedKeysOnly) {
  for (const char* key :
       {"plugin:window|title", "plugin:app|version", "plugin:tray|set_tooltip",
        "plugin:webview|internal_toggle_devtools", "plugin:menu|set_as_help_menu_for_nsapp"}) {
    EXPECT_TRUE(authority().check(local_call(key))) << key;
    // The web view label plays no part once the window label matches.
    EXPECT_TRUE(authority().check(local_call(key, "main", "other"))) << key;
  }
  for (const char* key :
       {"plugin:window|set_title", "plugin:window|close", "plugin:window|toggle_maximize",
        "plugin:app|exit", "plugin:webview|print", "plugin:core:window|title", "core:window|title",
        "window|title", "plugin:window|title ", "plugin:Window|title"}) {
    auto refused = authority().check(local_call(key));
    ASSERT_FALSE(refused) << key;
    EXPECT_EQ(refused.error(), std::string("Command ") + key + " not allowed by ACL");
  }
}

// Every table entry is local-only, so each granted key is refused when the call comes from a
// remote page.
TEST(CommandCheck, RemotePageRefusedEveryKey) {
  for (const auto& [key, entries] : authority().allowed()) {
    auto refused = authority().check(remote_call(key));
    ASSERT_FALSE(refused) << key;
    EXPECT_EQ(refused.error(), "Command " + key + " not allowed by ACL");
  }
}

// These groups' commands are not in the table, so local and remote calls alike are refused.
TEST(CommandCheck, FacilityCommandsRefusedFromEveryPage) {
  std::vector<std::string> keys;
  for (const char* name : {"autostart", "dialog", "notification"}) {
    for (const auto& p : group(name).manifest.permissions) {
      for (const auto& c : p.allow) keys.push_back(command_key(name, c));
    }
  }
  EXPECT_EQ(command_key("dialog", "message"), "plugin:dialog|message");
  for (const auto& key : keys) {
    EXPECT_FALSE(authority().check(local_call(key))) << key;
    EXPECT_FALSE(authority().check(remote_call(key))) << key;
  }
}

// The window label must equal "main" exactly: prefixes, extensions, other case and the empty label
// all fail.
TEST(CommandCheck, WindowLabelMustBeMainInFull) {
  for (const char* window : {"main2", "mainwindow", "Main", "", "settings"}) {
    EXPECT_FALSE(authority().check(local_call("plugin:app|version", window, "main"))) << window;
  }
}

// Resolution over small manifests: sets inside sets, colon references, allow and deny lists.
TEST(CommandResolution, SetsReferencesAndDenies) {
  auto groups = command_groups();
  // Builds a capability with window "main", no web views, local, no URLs and one permission
  // reference, then resolves it against the real groups.
  auto resolve_one = [&](const std::string& ref) {
    Capability cap{{"main"}, {}, true, {}, {ref}};
    return CommandAuthority::resolve(groups, {cap});
  };

  // Both alias identifiers resolve to the single key plugin:dialog|message.
  auto ask = resolve_one("dialog:allow-ask");
  ASSERT_TRUE(ask);
  EXPECT_EQ(ask->allowed().size(), 1u);
  EXPECT_TRUE(ask->allowed().contains("plugin:dialog|message"));
  auto confirm = resolve_one("dialog:allow-confirm");
  ASSERT_TRUE(confirm);
  EXPECT_TRUE(confirm->allowed().contains("plugin:dialog|message"));

  // A deny reference fills denied() and leaves allowed() empty.
  auto denied = resolve_one("dialog:deny-confirm");
  ASSERT_TRUE(denied);
  EXPECT_TRUE(denied->allowed().empty());
  EXPECT_TRUE(denied->denied().contains("plugin:dialog|message"));

  // A group:default reference expands to every member of that group's default set.
  auto app = resolve_one("core:app:default");
  ASSERT_TRUE(app);
  std::set<std::string> keys;
  for (const auto& [key, _] : app->allowed()) keys.insert(key);
  EXPECT_EQ(keys,
            (std::set<std::string>{"plugin:app|bundle_type", "plugin:app|identifier",
                                   "plugin:app|name", "plugin:app|register_listener",
                                   "plugin:app|remove_listener", "plugin:app|shell_version",
                                   "plugin:app|supports_multiple_windows", "plugin:app|version"}));

  // A deny wins over an allow for the same command, whatever the labels.
  Capability both{{"main"}, {}, true, {}, {"core:app:default", "core:app:deny-version"}};
  auto mixed = CommandAuthority::resolve(groups, {both});
  ASSERT_TRUE(mixed);
  auto refused = mixed->check(local_call("plugin:app|version", "elsewhere", "x"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Command plugin:app|version not allowed by ACL");
  // Other commands from the same default stay allowed, so the deny removes only its own command.
  EXPECT_TRUE(mixed->check(local_call("plugin:app|name")));
}

// References must use the hyphenated identifier of a known group. Underscore forms, unknown
// groups, a bare "default" and an empty name after the colon all make resolve fail.
TEST(CommandResolution, IdentifiersWithUnderscoresNameNothing) {
  auto groups = command_groups();
  for (const char* ref : {"core:menu:allow-remove_at", "core:window:allow-get_all_windows",
                          "dialog:allow_ask", "core:nothing:default", "default", "core:menu:"}) {
    Capability cap{{"main"}, {}, true, {}, {ref}};
    EXPECT_FALSE(CommandAuthority::resolve(groups, {cap})) << ref;
  }
  // The hyphen form resolves, and the key it grants keeps the command's underscore.
  Capability cap{{"main"}, {}, true, {}, {"core:menu:allow-remove-at"}};
  auto ok = CommandAuthority::resolve(groups, {cap});
  ASSERT_TRUE(ok);
  EXPECT_TRUE(ok->allowed().contains("plugin:menu|remove_at"));
}

// A capability with no window labels, web view "panel", not local, and one exact URL. A call
// passes only with that label from that URL: another path on the same host fails, and so does a
// local call.
TEST(CommandResolution, RemoteEntriesMatchTheirUrlOnly) {
  Capability cap{
      {}, {"panel"}, false, {"https://note.velto.work/assistant"}, {"core:app:allow-name"}};
  auto remote = CommandAuthority::resolve(command_groups(), {cap});
  ASSERT_TRUE(remote);
  shell::BridgeCall call = remote_call("plugin:app|name");
  call.webview_label = "panel";
  EXPECT_TRUE(remote->check(call));
  call.url = "https://note.velto.work/other";
  EXPECT_FALSE(remote->check(call));
  EXPECT_FALSE(remote->check(local_call("plugin:app|name", "main", "panel")));
}

}  // namespace
}  // namespace velto
