/*
 * Tests how the start address and the update feed come from environment variables, how the
 * configuration thread is started, and that the window and the ready line use the resolved base.
 * resolve_start_address turns the variable into a base and a start page. When it fails,
 * run_program must stop with exactly that message before it asks for a backend. The table test is
 * a plain TEST, so it needs no profile; only the last test runs the whole program.
 */
#include <gtest/gtest.h>

#include "base/env.h"
#include "base/stack_thread.h"
#include "main/program.h"
#include "main_harness.h"

namespace velto::test {
namespace {

// The message as a regular expression matching exactly that text.
std::string literal(const std::string& text) {
  // Puts a backslash before each regex metacharacter, so "a.b" becomes "a\.b" and the death test
  // matches the message literally.
  std::string out;
  for (char c : text) {
    if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

using StartAddressTest = ProfileTest;

// Death tests run in a re-started child; a plain test leaves no profile folder behind.
TEST(StartAddressDeathTest, TableOfValues) {
  // In threadsafe style the child re-runs this test from the start, setting each variable again on
  // its way to the failing case.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    std::string name;
    std::optional<std::string> value;
    std::optional<std::string> base;  // nothing: the fatal stop
    std::string start;                // the start page, or the text that fails to parse
  };
  // An unset or non-UTF-8 value falls back to the built-in address, and trailing slashes are
  // trimmed from the base. A trailing blank is kept in the base and appears as %20 in the start
  // page.
  const std::vector<Case> cases{
      {"unset", std::nullopt, "https://note.velto.work", "https://note.velto.work/assistant"},
      {"invalid UTF-8", std::string("https://x.velto.work\xff"), "https://note.velto.work",
       "https://note.velto.work/assistant"},
      {"three trailing slashes", "https://x.velto.work///", "https://x.velto.work",
       "https://x.velto.work/assistant"},
      {"path kept", "https://x.velto.work/team/a/", "https://x.velto.work/team/a",
       "https://x.velto.work/team/a/assistant"},
      {"other scheme and port", "http://127.0.0.1:8080/", "http://127.0.0.1:8080",
       "http://127.0.0.1:8080/assistant"},
      {"trailing blanks kept", "https://x.velto.work/ ", "https://x.velto.work/ ",
       "https://x.velto.work/%20/assistant"},
      {"empty", "", std::nullopt, "/assistant"},
      {"slashes only", "///", std::nullopt, "/assistant"},
      {"bare host", "note.velto.work", std::nullopt, "note.velto.work/assistant"},
      {"bad port", "https://x.velto.work:99999", std::nullopt,
       "https://x.velto.work:99999/assistant"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EnvVar url("VELTO_NOTE_DESKTOP_URL", c.value);
    Result<ServiceAddress> got = resolve_start_address(env_utf8("VELTO_NOTE_DESKTOP_URL"));
    // A present base marks a case where resolving must succeed.
    if (c.base) {
      ASSERT_TRUE(got.has_value()) << got.error();
      EXPECT_EQ(got->base(), *c.base);
      EXPECT_EQ(got->start_page().href(), c.start);
      continue;
    }
    // In failing cases, start holds the text that fails to parse, so the expected message is built
    // from the parser's own error.
    const Result<net::Url> parsed = net::Url::parse(c.start);
    ASSERT_FALSE(parsed.has_value());
    const std::string message = "VELTO_NOTE_DESKTOP_URL 不是合法 URL: " + parsed.error();
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error(), message);
    // The stop comes before any shell exists: the backend is never asked for.
    EXPECT_DEATH(run_program([]() -> std::shared_ptr<shell::Backend> { std::abort(); }),
                 "^" + literal(message) + "\n$");
  }
}

TEST(FeedAddress, TheVariableOrTheBuiltInAddress) {
  const std::string built_in = "https://download.velto.work/downloads/version";
  // An unset or non-UTF-8 value gives the built-in address. An empty string is kept as it is, and
  // any other value is used unchanged.
  const std::pair<std::optional<std::string>, std::string> cases[] = {
      {std::nullopt, built_in},
      {std::string("\xff\xfe"), built_in},  // not UTF-8
      {std::string(""), ""},                // kept: the check then fails to send
      {std::string("http://127.0.0.1:9/feed?c=1"), "http://127.0.0.1:9/feed?c=1"},
  };
  for (const auto& [value, expected] : cases) {
    EnvVar feed("VELTO_NOTE_UPDATE_FEED", value);
    EXPECT_EQ(resolve_feed_url(env_utf8("VELTO_NOTE_UPDATE_FEED")), expected);
  }
}

TEST_F(StartAddressTest, ConfigurationThreadGetsItsStackOrStopsStartUp) {
  std::size_t asked = 0;
  const shell::AppContext context =
      build_context_on_config_thread([&](std::size_t stack, std::function<void()> body) {
        asked = stack;
        return run_on_stack_thread(stack, std::move(body));
      });
  // 8 * 1024 * 1024 = 8388608 bytes, which is the 8MiB named in the failure message below.
  EXPECT_EQ(asked, 8u * 1024 * 1024);
  EXPECT_FALSE(context.identifier.empty());
  // When the thread cannot be created, start-up dies with the launcher's error appended to the
  // message.
  EXPECT_DEATH(build_context_on_config_thread(
                   [](std::size_t, std::function<void()>) -> Status { return fail("no memory"); }),
               "^unable to create thread with 8MiB stack: no memory\n$");
}

TEST_F(StartAddressTest, ReadyLineAndWindowUseTheTrimmedBase) {
  // "/base///" is trimmed to ".../base", which the window URL and the ready line must both use.
  EnvVar url("VELTO_NOTE_DESKTOP_URL", "http://127.0.0.1:9/base///");
  RunningShell shell;
  shell.start_program();
  ASSERT_TRUE(shell.ready());
  auto window = shell.driver().window("main");
  ASSERT_TRUE(window);
  EXPECT_EQ(window->url, "http://127.0.0.1:9/base/assistant");
  EXPECT_EQ(window->title, "青禾笺");
  EXPECT_EQ(count_log("desktop shell ready base=http://127.0.0.1:9/base version=0.0.101"), 1);
  EXPECT_EQ(shell.quit(), 0);
}

}  // namespace
}  // namespace velto::test
