/*
 * Tests the shell's App handle over a headless backend: main-thread tasks, the one-time set-up
 * callback, the per-type state store, exit codes with and without a grace period, builder
 * failures, second starts and package information. RunningApp owns the app and its loop thread;
 * tests call start() before posting from the test thread, and join() returns the loop's exit code.
 * Death tests use the threadsafe style because the app runs threads of its own.
 */
#include <atomic>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures/latch.h"
#include "shell/console.h"
#include "shell/headless/driver.h"
#include "fixtures/running_app.h"
#include "shell/shell_log.h"

namespace velto::shell {
namespace {

using test::kWait;
using test::RunningApp;

// Records the order in which things ran, from any thread.
struct Trace {
  // Guards steps, since the loop thread and the test thread both add to it.
  std::mutex mutex;
  std::vector<std::string> steps;
  void add(std::string step) {
    std::lock_guard lock(mutex);
    steps.push_back(std::move(step));
  }
  // Returns a copy taken under the lock so the caller can compare it without racing later
  // additions.
  std::vector<std::string> get() {
    std::lock_guard lock(mutex);
    return steps;
  }
};

TEST(MainThreadTask, RunsInlineOnTheMainThreadAndQueuedFromElsewhere) {
  Trace trace;
  // The set-up callback runs on the loop thread, where a post runs its task at once.
  RunningApp running([&](App& app) {
    bool ran = false;
    EXPECT_TRUE(app.on_main_thread());
    EXPECT_TRUE(app.run_on_main_thread([&] { ran = true; }).has_value());
    // Inline: the task has run before the call returned.
    EXPECT_TRUE(ran);
    return Status{};
  });
  running.start();
  App& app = *running.app;
  // The test thread is not the loop thread, so posts from here are queued.
  EXPECT_FALSE(app.on_main_thread());

  std::promise<std::thread::id> ran_on;
  std::mutex gate;
  // While gate is held here, the first queued task blocks the loop until the unlock below.
  std::unique_lock hold(gate);
  // Block the loop so the queued task cannot run before the posting call returned.
  ASSERT_TRUE(app.run_on_main_thread([&] { std::lock_guard wait(gate); }).has_value());
  ASSERT_TRUE(app.run_on_main_thread([&] {
                   trace.add("task");
                   ran_on.set_value(std::this_thread::get_id());
                 })
                  .has_value());
  // Added after the second post has returned but while the loop is still blocked, so "posted" must
  // come first if the task was only queued.
  trace.add("posted");
  hold.unlock();
  auto future = ran_on.get_future();
  ASSERT_EQ(future.wait_for(kWait), std::future_status::ready);
  EXPECT_EQ(future.get(), running.loop_thread());
  EXPECT_EQ(trace.get(), (std::vector<std::string>{"posted", "task"}));
}

TEST(MainThreadTask, FailsOnceTheLoopHasEnded) {
  RunningApp running;
  running.start();
  // After the loop has ended and been joined, a post is refused with a fixed text and its task
  // never runs.
  running.app->exit(0);
  EXPECT_EQ(running.join(), 0);
  bool ran = false;
  Status posted = running.app->run_on_main_thread([&] { ran = true; });
  ASSERT_FALSE(posted.has_value());
  EXPECT_EQ(posted.error(), "event loop is gone");
  EXPECT_FALSE(ran);
}

TEST(Setup, RunsOnceOnTheFirstEventBeforeAnyOtherEvent) {
  Trace trace;
  std::atomic<int> setups = 0;
  RunningApp running([&](App& app) {
    ++setups;
    trace.add(app.on_main_thread() ? "setup on main" : "setup elsewhere");
    return Status{};
  });
  // Posted before the loop runs: must still come after set-up.
  ASSERT_TRUE(running.app->run_on_main_thread([&] { trace.add("early task"); }).has_value());
  running.start();
  running.driver().second_start({}, "/");  // any event: waits until handled
  ASSERT_TRUE(running.app->run_on_main_thread([&] { trace.add("late task"); }).has_value());
  // The late task runs asynchronously, so this waits for all three entries before checking.
  ASSERT_TRUE(running.driver().wait_until([&] { return trace.get().size() == 3; }, kWait));
  EXPECT_EQ(setups, 1);
  // Set-up ran once, on the main thread, and the task posted before start still ran after it.
  EXPECT_EQ(trace.get(), (std::vector<std::string>{"setup on main", "early task", "late task"}));
}

TEST(SetupDeathTest, AnErrorIsAFatalStopWithTheShellsMessage) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        headless::Headless headless = headless::make_headless();
        Builder builder(headless.backend);
        builder.setup([](App&) -> Status { return fail("tray went missing"); });
        Result<App> app = builder.build(test::test_context());
        if (app) app->run();
      },
      "desktop shell setup failed: tray went missing");
}

TEST(StateStore, KeepsTheFirstObjectOfATypeAndReportsALaterOne) {
  RunningApp running;
  const App& app = *running.app;
  struct Record {
    int value;
  };
  // A type that was never managed gives null.
  EXPECT_EQ(app.state<Record>(), nullptr);
  EXPECT_TRUE(app.manage(std::make_shared<Record>(Record{1})));
  // A second object of an already managed type is refused and the first one is kept.
  EXPECT_FALSE(app.manage(std::make_shared<Record>(Record{2})));
  ASSERT_NE(app.state<Record>(), nullptr);
  EXPECT_EQ(app.state<Record>()->value, 1);
  // Another type has a place of its own, and copies of the handle share the store.
  App copy = app;
  EXPECT_TRUE(copy.manage(std::make_shared<int>(5)));
  EXPECT_EQ(*app.state<int>(), 5);
}

TEST(Exit, EndsTheLoopWithTheCode) {
  RunningApp running;
  running.start();
  running.app->exit(3);
  // wait_exit and join both give the code that was passed to exit.
  EXPECT_EQ(running.driver().wait_exit(kWait), 3);
  EXPECT_EQ(running.join(), 3);
}

TEST(Exit, FromATaskOnAWorkerEndsTheLoopAndTheTaskIsStoppedAndJoined) {
  std::atomic<bool> stopped = false;
  RunningApp running([&](App& app) {
    // The task holds its own copy of the App handle, so it does not depend on the set-up frame.
    app.spawn([&stopped, app](std::stop_token stop) {
      app.exit(4);
      // Waits for the stop request that exit brings; returning lets run() finish.
      stopped = !sleep_for(stop, std::chrono::minutes(5));
    });
    return Status{};
  });
  running.start();
  EXPECT_EQ(running.join(), 4);
  EXPECT_TRUE(stopped);  // run() returned only after the task had ended
}

TEST(ExitDeathTest, WhenTheLoopIsGoneTheProcessEndsWithTheCode) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        headless::Headless headless = headless::make_headless();
        Result<App> app = Builder(headless.backend).build(test::test_context());
        if (!app) std::abort();
        app->run_on_main_thread([app = *app] { app.exit(0); }).value();
        app->run();
        app->exit(7);
        std::abort();  // not reached
      },
      ::testing::ExitedWithCode(7), "");
}

// run with a grace period returns the exit code once the tasks that honour their stop token have
// ended.
TEST(Exit, WithAGraceTasksThatStopAreJoinedAndTheCodeIsReturned) {
  headless::Headless headless = headless::make_headless();
  std::atomic<bool> stopped = false;
  Builder builder(headless.backend);
  builder.setup([&stopped](App& app) {
    app.spawn([&stopped, app](std::stop_token stop) {
      app.exit(6);
      stopped = !sleep_for(stop, std::chrono::minutes(5));
    });
    return Status{};
  });
  Result<App> app = builder.build(test::test_context());
  ASSERT_TRUE(app.has_value()) << app.error();
  EXPECT_EQ(app->run(kWait), 6);
  EXPECT_TRUE(stopped);
}

// The installer started on the way out waits only a few seconds: a task stuck in a call that
// ignores the stop must not keep the process alive past the grace. The log hears of it first.
TEST(ExitDeathTest, ATaskThatIgnoresTheStopDoesNotHoldUpTheEnd) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        set_shell_log([](std::string_view line) { write_stderr(std::string(line) + "\n"); });
        headless::Headless headless = headless::make_headless();
        Result<App> app = Builder(headless.backend).build(test::test_context());
        if (!app) std::abort();
        auto started = std::make_shared<test::Latch>(1);
        auto never = std::make_shared<test::Latch>(1);
        app->spawn([started, never](std::stop_token) {
          started->count_down();
          while (!never->wait()) {
          }
        });
        if (!started->wait()) std::abort();
        app->run_on_main_thread([app = *app] { app.exit(7); }).value();
        app->run(std::chrono::milliseconds(20));
        std::abort();  // not reached
      },
      ::testing::ExitedWithCode(7),
      "shutdown: 1 task.s. still running after 20 ms, ending the process");
}

TEST(Builder, InitialisesFacilitiesAndAFailureEndsTheBuild) {
  headless::Headless headless = headless::make_headless();
  // Single-instance set-up is made to fail, so the build returns that message instead of an App.
  headless.driver->fail(headless::Op::SingleInstance, "name taken");
  Result<App> app = Builder(headless.backend)
                        .single_instance([](const App&, std::vector<std::string>, std::string) {})
                        .notifications()
                        .dialogs()
                        .autostart()
                        .build(test::test_context());
  ASSERT_FALSE(app.has_value());
  EXPECT_EQ(app.error(), "name taken");
}

TEST(SingleInstance, ASecondStartReachesTheHandlerOnTheMainThreadWithItsArguments) {
  struct Seen {
    std::vector<std::string> args;
    std::string cwd;
    bool on_main = false;
    std::string identifier;
  };
  Seen seen;
  // The second fixture argument lets the test register the single-instance handler on the builder.
  RunningApp running({}, [&](Builder& builder) {
    builder.single_instance([&](const App& app, std::vector<std::string> args, std::string cwd) {
      seen = {std::move(args), std::move(cwd), app.on_main_thread(), app.identifier()};
    });
  });
  running.start();
  // second_start waits until the event is handled, so seen is filled in by the time the checks
  // run.
  running.driver().second_start({"--flag", "two words"}, "/tmp");
  EXPECT_EQ(seen.args, (std::vector<std::string>{"--flag", "two words"}));
  EXPECT_EQ(seen.cwd, "/tmp");
  EXPECT_TRUE(seen.on_main);
  EXPECT_EQ(seen.identifier, "work.velto.note.test");
}

TEST(App, GivesThePackageInformationOfTheContext) {
  RunningApp running;
  EXPECT_EQ(running.app->package_info().version.str(), "0.0.101");
  EXPECT_EQ(running.app->identifier(), "work.velto.note.test");
  // The test context gives no default window icon.
  EXPECT_FALSE(running.app->default_window_icon().has_value());
}

}  // namespace
}  // namespace velto::shell
