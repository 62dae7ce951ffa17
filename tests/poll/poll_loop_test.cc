/*
 * Runs poll_inbox_loop against the fake service and headless shell to check how it builds its
 * client, how wake-ups shorten the wait between cycles and how quickly a stop request ends it.
 * RunningLoop puts the loop on its own thread with a stop source, and the fixture clears the
 * global POLL_WAKE before and after each test so wake-ups never carry over. Timing is observed
 * through the fake service's inbox hook, which sees each request's number and the moment it
 * arrives.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

#include "poll/poll_loop.h"
#include "app/poll_wake.h"
#include "poll_harness.h"

namespace velto {
namespace {

using namespace std::chrono_literals;
using test::kPatience;
using Clock = std::chrono::steady_clock;
using test::log_messages;

// The loop on a thread of its own; stopped and awaited by the destructor.
class RunningLoop {
 public:
  // The loop gets a fresh PollShared, so each RunningLoop starts with no cached org and no
  // remembered ids.
  RunningLoop(const shell::App& app, ServiceAddress service, PollOptions options)
      : done_(std::async(std::launch::async, [this, app, service, options]() {
          poll_inbox_loop(stop_.get_token(), app, service, std::make_shared<PollShared>(), options);
        })) {}
  // Stops and waits, so a test that returns early on a failed assertion still ends its loop.
  ~RunningLoop() { stop_and_wait(); }

  // True when the loop returned within the bound after the stop request.
  bool stop_and_wait() {
    stop_.request_stop();
    return done_.wait_for(kPatience) == std::future_status::ready;
  }

 private:
  std::stop_source stop_;
  std::future<void> done_;
};

class PollLoop : public ::testing::Test {
 protected:
  void SetUp() override { POLL_WAKE.reset(); }
  void TearDown() override { POLL_WAKE.reset(); }

  test::ShellHarness shell;
  test::FakeService service;
};

TEST_F(PollLoop, AFailedClientBuildLogsOnceAndEndsTheTask) {
  PollOptions options;
  options.build_client = [](const net::HttpClientOptions&) -> Result<net::HttpClient> {
    return fail("no TLS backend");
  };
  // A default stop token never stops, so the call returns only because the failed client build
  // ends the task.
  poll_inbox_loop({}, shell.app(), service.address(), std::make_shared<PollShared>(), options);
  EXPECT_EQ(log_messages(), std::vector<std::string>{"http client init failed: no TLS backend"});
  EXPECT_TRUE(service.requests().empty());
}

TEST_F(PollLoop, BuildsItsClientWithTheTotalTimeoutAndNoUserAgent) {
  std::vector<net::HttpClientOptions> asked;
  PollOptions options;
  options.build_client = [&](const net::HttpClientOptions& client) {
    asked.push_back(client);
    return Result<net::HttpClient>(fail("stop here"));
  };
  poll_inbox_loop({}, shell.app(), service.address(), std::make_shared<PollShared>(), options);
  ASSERT_EQ(asked.size(), 1u);
  // Only one build is attempted; its failure ends the loop.
  EXPECT_EQ(asked[0].timeout, std::chrono::seconds(20));
  EXPECT_FALSE(asked[0].user_agent);
}

TEST_F(PollLoop, WakeUpsDuringACycleEndTheNextWaitAtOnce) {
  service.before_inbox([](int number) {
    if (number == 1) {
      wake_poller();
      wake_poller();
      wake_poller();
    }
  });
  PollOptions options;
  // With an hour's interval, cycle 2 can only come from a wake-up; the three raised during cycle
  // 1's inbox request end the next wait together.
  options.interval = std::chrono::hours(1);
  RunningLoop loop(shell.app(), service.address(), options);
  // Requests: orgs, inbox (cycle 1), inbox (cycle 2, only reached through the wake-up).
  ASSERT_TRUE(service.server().wait_for_request(3, kPatience));
  ASSERT_TRUE(loop.stop_and_wait());
  EXPECT_EQ(log_messages(),
            (std::vector<std::string>{"org resolved: org-0001",
                                      "first successful inbox poll (session cookie found)"}));
}

TEST_F(PollLoop, TheWaitAfterTheWokenOneLastsTheWholeInterval) {
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<Clock::time_point> inbox_at;
  service.before_inbox([&](int number) {
    if (number == 1) {
      wake_poller();
      wake_poller();
      wake_poller();
    }
    std::lock_guard lock(mutex);
    inbox_at.push_back(Clock::now());
    arrived.notify_all();
  });
  PollOptions options;
  options.interval = 300ms;
  RunningLoop loop(shell.app(), service.address(), options);
  std::unique_lock lock(mutex);
  // Cycle 3 must arrive within the bound; its gap from cycle 2 shows the three wake-ups ended only
  // one wait.
  ASSERT_TRUE(arrived.wait_for(lock, kPatience, [&] { return inbox_at.size() >= 3; }));
  // Cycle 2 ended after its request arrived, and the full wait followed.
  EXPECT_GE(inbox_at[2] - inbox_at[1], options.interval);
}

TEST_F(PollLoop, StopsPromptlyDuringAStalledRequestWithoutALogLine) {
  // Every inbox reply is held back far longer than kPatience, so a prompt stop must cancel the
  // request in flight.
  service.before_inbox([this](int) { service.server().hold(60s); });
  RunningLoop loop(shell.app(), service.address(), PollOptions{});
  ASSERT_TRUE(service.server().wait_for_request(2, kPatience));
  ASSERT_TRUE(loop.stop_and_wait()) << "the request was not cancelled";
  // Cancelling the request is not logged as a failed poll.
  EXPECT_EQ(log_messages(), std::vector<std::string>{"org resolved: org-0001"});
}

}  // namespace
}  // namespace velto
