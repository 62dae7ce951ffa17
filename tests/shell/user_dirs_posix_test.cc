/*
 * Checks how user_dirs chooses its roaming and local folders from an environment supplied as a
 * lookup function instead of the process environment. Each case lists the variables that are set
 * and the expected pair, where nullopt means no folder.
 */
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "shell/user_dirs.h"

namespace velto::shell {
namespace {

using Env = std::map<std::string, std::string>;

// The map is copied into the closure, so the lookup does not depend on the caller's map outliving
// it. A name that is absent gives nullopt.
EnvLookup lookup(const Env& env) {
  return [env](const char* name) -> std::optional<std::string> {
    auto it = env.find(name);
    if (it == env.end()) return std::nullopt;
    return it->second;
  };
}

// The copy started at login has no APPDATA or LOCALAPPDATA: it must land in the same folders
// as the run script's copy, which sets them to the XDG homes.
TEST(UserDirs, WindowsVariablesThenXdgHomesThenTheHomeFolder) {
  struct Case {
    const char* name;
    Env env;
    std::optional<std::string> roaming, local;
  };
  // Each folder falls back on its own. In "each variable on its own", APPDATA gives /r for
  // roaming, while LOCALAPPDATA is unset, so local falls to XDG_DATA_HOME's /xd. In "home only",
  // HOME /h becomes /h/.config and /h/.local/share.
  const std::vector<Case> cases{
      {"windows variables win",
       {{"APPDATA", "/r"},
        {"LOCALAPPDATA", "/l"},
        {"XDG_CONFIG_HOME", "/xc"},
        {"XDG_DATA_HOME", "/xd"},
        {"HOME", "/h"}},
       "/r",
       "/l"},
      {"each variable on its own",
       {{"APPDATA", "/r"}, {"XDG_DATA_HOME", "/xd"}, {"HOME", "/h"}},
       "/r",
       "/xd"},
      {"xdg homes",
       {{"XDG_CONFIG_HOME", "/xc"}, {"XDG_DATA_HOME", "/xd"}, {"HOME", "/h"}},
       "/xc",
       "/xd"},
      {"home only", {{"HOME", "/h"}}, "/h/.config", "/h/.local/share"},
      {"empty values count as unset",
       {{"APPDATA", ""},
        {"LOCALAPPDATA", ""},
        {"XDG_CONFIG_HOME", ""},
        {"XDG_DATA_HOME", ""},
        {"HOME", "/h"}},
       "/h/.config",
       "/h/.local/share"},
      {"relative xdg homes are ignored",
       {{"XDG_CONFIG_HOME", "cfg"}, {"XDG_DATA_HOME", "./data"}, {"HOME", "/h"}},
       "/h/.config",
       "/h/.local/share"},
      {"relative windows variables are taken as given",
       {{"APPDATA", "r"}, {"LOCALAPPDATA", "l"}, {"HOME", "/h"}},
       "r",
       "l"},
      {"nothing set", {}, std::nullopt, std::nullopt},
      {"xdg without home", {{"XDG_CONFIG_HOME", "/xc"}}, "/xc", std::nullopt},
      {"empty home", {{"HOME", ""}}, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    // Names the failing case in any expectation message.
    SCOPED_TRACE(c.name);
    const UserDirs dirs = user_dirs(lookup(c.env));
    // Expected strings are turned into paths so they compare with the optional paths.
    EXPECT_EQ(dirs.roaming,
              c.roaming ? std::optional<std::filesystem::path>(*c.roaming) : std::nullopt);
    EXPECT_EQ(dirs.local, c.local ? std::optional<std::filesystem::path>(*c.local) : std::nullopt);
  }
}

}  // namespace
}  // namespace velto::shell
