// The cookie wait: the answer when it comes, an error once the time limit has passed, so a web
// engine that never answers cannot hang the caller.
#include "shell/cookie_wait.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include "fixtures/patience.h"

namespace velto::shell {
namespace {

using namespace std::chrono_literals;
// Answered cases must not run into the limit however slow the machine; the others must.
constexpr std::chrono::milliseconds kAnsweredLimit = test::kPatience;
constexpr std::chrono::milliseconds kUnansweredLimit = 200ms;

TEST(CookieWait, AnAnswerFromTheMainThreadOrTheTimeLimitError) {
  const std::vector<Cookie> cookies{{"session", "s1"}};
  for (const bool answered : {true, false}) {
    SCOPED_TRACE(answered ? "answered" : "never answered");
    CookieWaits waits;
    std::jthread main_thread;
    // Plays the event loop: runs the posted start, which answers or never does.
    auto post = [&](std::function<void()> task) {
      main_thread = std::jthread(std::move(task));
      return true;
    };
    Result<std::vector<Cookie>> got = waits.await(
        post,
        [&](const std::shared_ptr<CookieWait>& wait) {
          if (answered) wait->answer(cookies);
        },
        answered ? kAnsweredLimit : kUnansweredLimit);
    if (answered) {
      ASSERT_TRUE(got.has_value()) << got.error();
      ASSERT_EQ(got->size(), 1U);
      EXPECT_EQ((*got)[0].name, "session");
      EXPECT_EQ((*got)[0].value, "s1");
    } else {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error(), "cookie query: no answer within 0.2 s");
    }
  }
}

// Callers give no limit: the query then waits 10 s, both for a wait of its own (the main
// thread's) and for one from another thread. Seen without waiting it out: the limit each wait
// carries, and the text an unanswered one would give.
TEST(CookieWait, WithoutALimitTheQueryWaitsTenSeconds) {
  std::shared_ptr<CookieWait> awaited;
  CookieWaits waits;
  std::jthread main_thread;
  auto post = [&](std::function<void()> task) {
    main_thread = std::jthread(std::move(task));
    return true;
  };
  ASSERT_TRUE(waits.await(post, [&](const std::shared_ptr<CookieWait>& wait) {
    awaited = wait;
    wait->answer(std::vector<Cookie>{});
  }));
  main_thread.join();
  ASSERT_TRUE(awaited);
  EXPECT_EQ(awaited->timeout, 10s);
  EXPECT_EQ(CookieWait().timeout, 10s);
  EXPECT_EQ(CookieWait().outcome().error(), "cookie query: no answer within 10 s");
}

// The answer, the end of the loop and the waiter's own copy of the outcome meet on three
// threads; the waiter keeps what it got in an optional, as callers that fill one in later do.
// Under the thread sanitizer an unguarded read or write of the shared answer shows here.
TEST(CookieWait, AnAnswerRacingTheLoopEndReachesTheWaiterWhole) {
  const std::vector<Cookie> cookies{{"session", std::string(64, 's')}};
  const std::string ended = "event loop has ended, and this text is longer than any short string";
  for (int round = 0; round < 50; ++round) {
    CookieWaits waits;
    std::jthread main_thread;
    std::jthread loop_end;
    auto post = [&](std::function<void()> task) {
      main_thread = std::jthread(std::move(task));
      return true;
    };
    std::optional<Result<std::vector<Cookie>>> got;
    got = waits.await(
        post,
        [&](const std::shared_ptr<CookieWait>& wait) {
          loop_end = std::jthread([&] { waits.fail_all(ended); });
          wait->answer(cookies);
        },
        kAnsweredLimit);
    main_thread.join();  // it hands loop_end over
    loop_end.join();
    ASSERT_TRUE(got);
    if (*got) {
      ASSERT_EQ((*got)->size(), 1U);
      EXPECT_EQ((**got)[0].value, cookies[0].value);
    } else {
      EXPECT_EQ(got->error(), ended);
    }
  }
}

}  // namespace
}  // namespace velto::shell
