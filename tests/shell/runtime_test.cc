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

// Starts `count` tasks that sleep until stopped, each counting its stop in `ended`; true when
// all of them are running.
bool start_sleepers(Runtime& runtime, int count, std::atomic<int>& ended) {
  test::Latch started(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    runtime.spawn([&started, &ended](std::stop_token stop) {
      started.count_down();
      if (!sleep_for(stop, std::chrono::minutes(10))) ++ended;
    });
  }
  return started.wait();
}

TEST(Runtime, ShutdownAsksEveryTaskToStopAndJoinsIt) {
  Runtime runtime;
  std::atomic<int> ended = 0;
  ASSERT_TRUE(start_sleepers(runtime, 2, ended));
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

// The end of the program: tasks that see the stop are joined and the wait ends with them,
// long before the grace.
TEST(Runtime, ShutdownWithinJoinsTasksThatStop) {
  Runtime runtime;
  std::atomic<int> ended = 0;
  ASSERT_TRUE(start_sleepers(runtime, 3, ended));
  EXPECT_EQ(runtime.shutdown_within(std::chrono::minutes(10)), 0U);
  EXPECT_EQ(ended, 3);
}

// A task held up in a call that ignores the stop is left running after the grace; its worker
// outlives the runtime safely and ends when the call returns.
TEST(Runtime, ShutdownWithinLeavesATaskThatIgnoresTheStop) {
  test::Latch started(1);
  test::Latch release(1);
  test::Latch finished(1);
  std::atomic<bool> saw_stop = false;
  {
    Runtime runtime;
    runtime.spawn([&](std::stop_token stop) {
      started.count_down();
      (void)release.wait();  // deaf to the stop, like a blocking system query
      saw_stop = stop.stop_requested();
      finished.count_down();
    });
    ASSERT_TRUE(started.wait());
    EXPECT_EQ(runtime.shutdown_within(10ms), 1U);
    runtime.shutdown();  // nothing left to join: returns at once
  }
  release.count_down();
  ASSERT_TRUE(finished.wait());
  EXPECT_TRUE(saw_stop);
}

// Called from a pool task (the program's end runs on whatever thread asked for it), the
// caller's own worker is neither waited for nor counted.
TEST(Runtime, ShutdownWithinFromATaskDoesNotWaitForItself) {
  Runtime runtime;
  std::promise<std::size_t> left;
  runtime.spawn([&](std::stop_token) { left.set_value(runtime.shutdown_within(10ms)); });
  auto result = left.get_future();
  ASSERT_EQ(result.wait_for(kWait), std::future_status::ready);
  EXPECT_EQ(result.get(), 0U);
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
