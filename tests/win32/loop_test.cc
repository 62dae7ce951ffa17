// The Win32 backend's loop: the task loop's thread rules on its message loop, and main-thread
// tasks through the backend: inline or queued, the exit code, and refused once the loop has
// ended.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "fixtures/task_loop_contract.h"
#include "shell/win32/message_loop.h"
#include "win32_ui_fixture.h"

namespace velto::test {

INSTANTIATE_TYPED_TEST_SUITE_P(Win32, TaskLoopContract, shell::win32::MessageLoop);

}  // namespace velto::test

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

}  // namespace
}  // namespace velto::shell::win32
