// Page calls reach the permission tables through the shell's bridge, as every backend checks them.
#include <gtest/gtest.h>

#include "config/app_context.h"
#include "fixtures/running_app.h"

namespace velto {
namespace {

class BridgeTest : public ::testing::Test {
 protected:
  // Starts the app before each test, so call() has a running driver to send through.
  void SetUp() override { running_.start(); }

  Result<std::string> call(std::string command, bool local, std::string window = "main") {
    return running_.driver().page_call(
        {std::move(command), std::move(window), "main", local,
         local ? "velto://localhost/index.html" : "https://note.velto.work/assistant"});
  }

  // Built from the real app context over the embedded assets, so refusals come from the program's
  // own tables.
  test::RunningApp running_{{}, {}, build_app_context(embedded_assets())};
};

TEST_F(BridgeTest, LocalMainPageGetsTheVersion) {
  auto version = call("plugin:app|version", true);
  ASSERT_TRUE(version) << version.error();
  // The answer arrives JSON-encoded, hence the quotes around the version.
  EXPECT_EQ(*version, "\"0.0.101\"");
}

TEST_F(BridgeTest, RefusalsCarryTheCommandAsSent) {
  struct Case {
    const char* command;
    bool local;
    const char* window;
  };
  // Each case is refused: two remote origins, two other plugins from the local page, a window
  // other than "main", and a command with an extra "core:" segment.
  for (const Case& c :
       {Case{"plugin:app|version", false, "main"}, Case{"plugin:dialog|message", true, "main"},
        Case{"plugin:notification|notify", false, "main"},
        Case{"plugin:autostart|enable", true, "main"}, Case{"plugin:app|version", true, "main-2"},
        Case{"plugin:core:app|version", true, "main"}}) {
    auto refused = call(c.command, c.local, c.window);
    ASSERT_FALSE(refused) << c.command;
    // The error repeats the command exactly as sent, with no normalising of its prefix.
    EXPECT_EQ(refused.error(), std::string("Command ") + c.command + " not allowed by ACL");
  }
}

}  // namespace
}  // namespace velto
