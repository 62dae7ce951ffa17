// Main-thread tasks on the GTK backend's loop, which needs no display: inline on the loop's
// thread, queued from a worker, and an error once the loop has ended.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "shell/app.h"
#include "shell/gtk/gtk_backend.h"

namespace velto::shell::gtk {
namespace {

AppContext loop_context() {
  AppContext context;
  context.identifier = "work.velto.note.gtk-loop-test";
  context.package.name = "velto-note-desktop";
  context.package.version = *Version::parse("0.0.1");
  return context;
}

TEST(GtkMainThreadTask, InlineOnTheLoopQueuedFromAWorkerAndAnErrorAfterTheLoop) {
  const std::thread::id main_thread = std::this_thread::get_id();
  bool ran_inline = false;
  std::promise<std::thread::id> queued_ran_on;

  Builder builder(std::make_shared<GtkBackend>());
  builder.setup([&](App& app) -> Status {
    bool ran = false;
    EXPECT_TRUE(app.run_on_main_thread([&] { ran = true; }).has_value());
    ran_inline = ran;  // before the call returned
    app.spawn([&queued_ran_on, app](std::stop_token) {
      Status posted = app.run_on_main_thread([&queued_ran_on, app] {
        queued_ran_on.set_value(std::this_thread::get_id());
        app.exit(5);
      });
      EXPECT_TRUE(posted.has_value());
    });
    return {};
  });
  Result<App> app = builder.build(loop_context());
  ASSERT_TRUE(app.has_value()) << app.error();
  EXPECT_EQ(app->run(), 5);
  EXPECT_TRUE(ran_inline);
  std::future<std::thread::id> ran_on = queued_ran_on.get_future();
  ASSERT_EQ(ran_on.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  EXPECT_EQ(ran_on.get(), main_thread);

  // The loop is over: from the very thread that ran it, a task is refused, not run inline.
  EXPECT_FALSE(app->on_main_thread());
  bool ran_late = false;
  Status late = app->run_on_main_thread([&] { ran_late = true; });
  ASSERT_FALSE(late.has_value());
  EXPECT_EQ(late.error(), "event loop is gone");
  EXPECT_FALSE(ran_late);
}

}  // namespace
}  // namespace velto::shell::gtk
