#include "shell/runtime.h"

#include <algorithm>
#include <atomic>
#include <future>
#include <thread>

#include <gtest/gtest.h>
#include "fixtures/latch.h"
#include "fixtures/patience.h"

namespace velto::shell {
namespace {

using namespace std::chrono_literals;
constexpr auto kWait = test::kPatience;

TEST(Runtime, ALongTaskDoesNotStarveLaterOnes) {
  Runtime runtime;
  std::promise<void> first_started;
  runtime.spawn([&](std::stop_token stop) {
    first_started.set_value();
    sleep_for(stop, std::chrono::minutes(10));  // the poll loop's kind of task
  });
  first_started.get_future().wait();
  // Each of these waits for all the others: they must run at the same time.
  test::Latch all_running(3);
  std::promise<void> done[3];
  for (auto& promise : done) {
    runtime.spawn([&](std::stop_token) {
      if (all_running.arrive_and_wait()) promise.set_value();
    });
  }
  for (auto& promise : done) {
    EXPECT_EQ(promise.get_future().wait_for(kWait), std::future_status::ready);
  }
  runtime.shutdown();
}

TEST(Runtime, FinishedWorkersAreReused) {
  Runtime runtime;
  constexpr int kTasks = 20;
  std::vector<std::thread::id> threads;
  for (int i = 0; i < kTasks; ++i) {
    std::promise<std::thread::id> ran;
    runtime.spawn([&](std::stop_token) { ran.set_value(std::this_thread::get_id()); });
    threads.push_back(ran.get_future().get());
  }
  // One task at a time: a worker reports back just before it is free again, so a second
  // one may be started now and then, but the pool must not grow by one per task.
  std::sort(threads.begin(), threads.end());
  EXPECT_LE(std::unique(threads.begin(), threads.end()) - threads.begin(), kTasks / 2);
}

TEST(Runtime, ShutdownAsksEveryTaskToStopAndJoinsIt) {
  Runtime runtime;
  std::atomic<int> ended = 0;
  test::Latch started(2);
  for (int i = 0; i < 2; ++i) {
    runtime.spawn([&](std::stop_token stop) {
      started.count_down();
      if (!sleep_for(stop, std::chrono::minutes(10))) ++ended;
    });
  }
  ASSERT_TRUE(started.wait());
  const auto begin = std::chrono::steady_clock::now();
  runtime.shutdown();
  EXPECT_LT(std::chrono::steady_clock::now() - begin, kWait);
  EXPECT_EQ(ended, 2);  // joined: both had ended when shutdown returned
  bool ran = false;
  runtime.spawn([&](std::stop_token) { ran = true; });  // ignored after shutdown
  runtime.shutdown();
  EXPECT_FALSE(ran);
}

// A task that is slow to see the stop is still waited for: no worker outlives the shutdown.
TEST(Runtime, ShutdownWaitsForATaskThatEndsLate) {
  Runtime runtime;
  std::promise<void> started;
  std::promise<void> release;
  std::atomic<bool> finished = false;
  runtime.spawn([&](std::stop_token) {
    started.set_value();
    release.get_future().wait();
    finished = true;
  });
  started.get_future().wait();
  auto shut = std::async(std::launch::async, [&] { runtime.shutdown(); });
  EXPECT_EQ(shut.wait_for(100ms), std::future_status::timeout);
  release.set_value();
  ASSERT_EQ(shut.wait_for(kWait), std::future_status::ready);
  EXPECT_TRUE(finished);
}

TEST(Runtime, ATaskMayDropTheLastHandleToItsRuntime) {
  auto runtime = std::make_shared<Runtime>();
  std::promise<void> done;
  runtime->spawn([&runtime, &done](std::stop_token) {
    runtime.reset();  // the destructor runs here, on the pool's own worker
    done.set_value();
  });
  EXPECT_EQ(done.get_future().wait_for(kWait), std::future_status::ready);
}

TEST(SleepFor, EndsWhenStoppedAndReportsIt) {
  std::stop_source source;
  EXPECT_TRUE(sleep_for(source.get_token(), 1ms));
  std::promise<bool> slept;
  std::jthread sleeper(
      [&] { slept.set_value(sleep_for(source.get_token(), std::chrono::minutes(10))); });
  source.request_stop();
  auto result = slept.get_future();
  ASSERT_EQ(result.wait_for(kWait), std::future_status::ready);
  EXPECT_FALSE(result.get());
  EXPECT_FALSE(sleep_for(source.get_token(), std::chrono::minutes(10)));  // already stopped
}

TEST(WakeSignal, StoresOnePermit) {
  WakeSignal signal;
  std::stop_source source;
  signal.notify_one();
  signal.notify_one();  // adds nothing
  EXPECT_EQ(signal.wait_for(source.get_token(), std::chrono::minutes(10)),
            WakeSignal::Wake::Notified);
  EXPECT_EQ(signal.wait_for(source.get_token(), 1ms), WakeSignal::Wake::TimedOut);
  signal.notify_one();
  signal.reset();
  EXPECT_EQ(signal.wait_for(source.get_token(), 1ms), WakeSignal::Wake::TimedOut);
}

TEST(WakeSignal, ANotifyWakesAWaiterAndAStopEndsTheWait) {
  WakeSignal signal;
  std::stop_source source;
  std::promise<WakeSignal::Wake> first;
  std::jthread waiter(
      [&] { first.set_value(signal.wait_for(source.get_token(), std::chrono::minutes(10))); });
  signal.notify_one();
  auto woke = first.get_future();
  ASSERT_EQ(woke.wait_for(kWait), std::future_status::ready);
  EXPECT_EQ(woke.get(), WakeSignal::Wake::Notified);
  waiter.join();

  std::promise<WakeSignal::Wake> second;
  std::jthread stopped(
      [&] { second.set_value(signal.wait_for(source.get_token(), std::chrono::minutes(10))); });
  source.request_stop();
  auto ended = second.get_future();
  ASSERT_EQ(ended.wait_for(kWait), std::future_status::ready);
  EXPECT_EQ(ended.get(), WakeSignal::Wake::Stopped);
}

}  // namespace
}  // namespace velto::shell
