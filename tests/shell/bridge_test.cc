/*
 * Tests handle_page_call, which checks a page command with the context's CommandGate before
 * answering it. ListGate admits a fixed set of commands, and only from local content; admitted app
 * commands answer with JSON string literals from the test context, refused ones return the gate's
 * error, and an admitted command the shell has no handler for returns an error of its own. The
 * last test sends the same calls through the headless driver while the loop runs.
 */
#include "shell/bridge.h"

#include <set>

#include <gtest/gtest.h>

#include "fixtures/running_app.h"

namespace velto::shell {
namespace {

// Admits the listed commands, and only for local content.
class ListGate : public CommandGate {
 public:
  explicit ListGate(std::set<std::string> allowed) : allowed_(std::move(allowed)) {}
  // Both conditions must hold: a listed command from content that is not local is refused as well.
  Status check(const BridgeCall& call) const override {
    if (call.local && allowed_.contains(call.command)) return {};
    return fail("Command " + call.command + " not allowed by ACL");
  }

 private:
  std::set<std::string> allowed_;
};

AppContext gated_context() {
  AppContext context = test::test_context();
  context.commands = std::make_shared<ListGate>(std::set<std::string>{
      "plugin:app|version", "plugin:app|name", "plugin:app|identifier", "plugin:window|title"});
  return context;
}

BridgeCall local_call(std::string command) {
  // Builds a call marked local, with the local page address.
  return {std::move(command), "main", "main", true, "https://velto.localhost/index.html"};
}

TEST(Bridge, AnswersTheAdmittedLocalAppCommands) {
  const AppContext context = gated_context();
  // Answers are JSON string literals, hence the escaped quotes.
  EXPECT_EQ(handle_page_call(context, local_call("plugin:app|version")), "\"0.0.101\"");
  EXPECT_EQ(handle_page_call(context, local_call("plugin:app|name")), "\"velto-note-desktop\"");
  EXPECT_EQ(handle_page_call(context, local_call("plugin:app|identifier")),
            "\"work.velto.note.test\"");
}

TEST(Bridge, RefusesWhatTheGateRefusesBeforeAnythingRuns) {
  const AppContext context = gated_context();
  BridgeCall remote = local_call("plugin:app|version");
  // Clearing the local flag is enough for ListGate to refuse; the address is changed to match.
  remote.local = false;
  remote.url = "https://note.example/";
  EXPECT_EQ(handle_page_call(context, remote).error(),
            "Command plugin:app|version not allowed by ACL");
  EXPECT_EQ(handle_page_call(context, local_call("plugin:dialog|message")).error(),
            "Command plugin:dialog|message not allowed by ACL");
}

TEST(Bridge, WithoutAGateEverythingIsRefused) {
  // The plain test context sets no gate, and with no gate every call is refused with the same
  // text.
  const AppContext context = test::test_context();
  EXPECT_EQ(handle_page_call(context, local_call("plugin:app|version")).error(),
            "Command plugin:app|version not allowed by ACL");
}

TEST(Bridge, AnAdmittedCommandThisShellLacksIsAnError) {
  EXPECT_EQ(handle_page_call(gated_context(), local_call("plugin:window|title")).error(),
            "command plugin:window|title is not implemented by this shell");
}

TEST(Bridge, TheDriverCallsGoThroughTheSameCheckOnTheMainThread) {
  headless::Headless headless = headless::make_headless();
  Result<App> app = Builder(headless.backend).build(gated_context());
  ASSERT_TRUE(app);
  std::thread loop([&] { app->run(); });
  // Waits until the loop runs before sending page calls through the driver.
  ASSERT_TRUE(headless.driver->wait_ready(test::kWait));
  EXPECT_EQ(headless.driver->page_call(local_call("plugin:app|version")), "\"0.0.101\"");
  EXPECT_EQ(headless.driver->page_call(local_call("plugin:tray|new")).error(),
            "Command plugin:tray|new not allowed by ACL");
  // Ends the loop so that its thread can be joined.
  app->exit(0);
  loop.join();
}

}  // namespace
}  // namespace velto::shell
