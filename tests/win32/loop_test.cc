// The Win32 backend's loop: set-up first, main-thread tasks inline or queued, the exit code, and
// tasks refused once the loop has ended.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "win32_ui_fixture.h"

namespace velto::shell::win32 {
namespace {

TEST(Win32Loop, InlineOnTheLoopQueuedFromAWorkerAndRefusedAfterTheLoop) {
  const std::thread::id main_thread = std::this_thread::get_id();
  bool ran_inline = false;
  std::promise<std::thread::id> queued_ran_on;
  std::optional<App> kept;

  auto backend = std::make_shared<Win32Backend>();
  const int code = test::run_app(backend, test::win32_ui_context(), [&](App& app) -> Status {
    kept = app;
    bool ran = false;
    EXPECT_TRUE(app.run_on_main_thread([&] { ran = true; }).has_value());
    ran_inline = ran;
    app.spawn([&queued_ran_on, app](std::stop_token) {
      EXPECT_FALSE(app.on_main_thread());
      Status posted = app.run_on_main_thread([&queued_ran_on, app] {
        queued_ran_on.set_value(std::this_thread::get_id());
        app.exit(5);
      });
      EXPECT_TRUE(posted.has_value());
    });
    return {};
  });
  EXPECT_EQ(code, 5);
  EXPECT_TRUE(ran_inline);
  std::future<std::thread::id> ran_on = queued_ran_on.get_future();
  ASSERT_EQ(ran_on.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  EXPECT_EQ(ran_on.get(), main_thread);

  // From the thread that ran the loop, and from any other: refused, never run.
  ASSERT_TRUE(kept);
  bool ran_late = false;
  Status late = kept->run_on_main_thread([&] { ran_late = true; });
  ASSERT_FALSE(late.has_value());
  EXPECT_EQ(late.error(), "event loop is gone");
  std::thread([&] {
    EXPECT_FALSE(kept->run_on_main_thread([&] { ran_late = true; }).has_value());
  }).join();
  EXPECT_FALSE(ran_late);
  EXPECT_FALSE(backend->request_exit(1));
}

TEST(Win32Loop, SetUpRunsBeforeEarlierPostsAndAnExitThereEndsTheLoopAfterIt) {
  auto backend = std::make_shared<Win32Backend>();
  std::vector<std::string> order;
  // Posted before the loop runs: waits for the set-up step.
  ASSERT_TRUE(backend->post([&] { order.push_back("posted"); }));
  const int code = test::run_app(backend, test::win32_ui_context(), [&](App& app) -> Status {
    order.push_back("setup");
    app.exit(3);
    order.push_back("setup went on");
    return {};
  });
  EXPECT_EQ(code, 3);
  // The exit came during set-up: the loop ends before it dispatches anything else.
  EXPECT_EQ(order, (std::vector<std::string>{"setup", "setup went on"}));
}

TEST(Win32Loop, TasksFromManyThreadsAllRunInOrderPerThread) {
  constexpr int kThreads = 4;
  constexpr int kTasks = 2000;  // far more than one wake message each
  std::vector<std::vector<int>> seen(kThreads);
  auto backend = std::make_shared<Win32Backend>();
  const int code = test::run_app(backend, test::win32_ui_context(), [&](App& app) -> Status {
    app.spawn([&, app](std::stop_token) {
      std::vector<std::thread> threads;
      for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, app, t] {
          for (int i = 0; i < kTasks; ++i) {
            EXPECT_TRUE(app.run_on_main_thread([&, t, i] { seen[t].push_back(i); }).has_value());
          }
        });
      }
      for (auto& thread : threads) thread.join();
      EXPECT_TRUE(app.run_on_main_thread([app] { app.exit(0); }).has_value());
    });
    return {};
  });
  EXPECT_EQ(code, 0);
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(seen[t].size(), static_cast<std::size_t>(kTasks)) << t;
    for (int i = 0; i < kTasks; ++i) ASSERT_EQ(seen[t][i], i);
  }
}

}  // namespace
}  // namespace velto::shell::win32
