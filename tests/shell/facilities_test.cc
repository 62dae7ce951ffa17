/*
 * Tests the facilities an App exposes over the headless backend: notifications, message dialogs,
 * autostart and process starts. The driver records what each facility did and can be told to fail
 * a given Op with a message, which the facility call then returns as its error. The dialog tests
 * check which thread opens a dialog and which one delivers its answer, and that open dialogs are
 * dropped when the loop ends.
 */
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "fixtures/running_app.h"

namespace velto::shell {
namespace {

using test::kWait;
using test::RunningApp;

// Fields in order: message, title, ok label and cancel label, as the checks below confirm.
MessageDialogSpec prompt() {
  return {"新版本已下载", "青禾笺可以升级了", "立即安装", "稍后（24 小时）"};
}

TEST(Notifications, ShowRecordsOrFailsOnDemand) {
  RunningApp running;
  Notifications& notifications = running.app->notifications();
  ASSERT_TRUE(notifications.show("title", "body"));
  // From here on a show fails, and the failed one is not recorded.
  running.driver().fail(headless::Op::Notification, "no notification daemon");
  Status failed = notifications.show("lost", "lost");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "no notification daemon");
  std::vector<headless::NotificationView> shown = running.driver().notifications();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].title, "title");
  EXPECT_EQ(shown[0].body, "body");
}

TEST(Dialogs, ADialogFromAWorkerOpensOnTheMainThreadAndIsAnsweredOnAWaiterThread) {
  RunningApp running;
  running.start();
  App& app = *running.app;
  std::promise<std::pair<DialogAnswer, std::thread::id>> answer;
  // show_message is called off the main thread and returns without waiting for an answer.
  std::thread worker([&] {
    app.dialogs().show_message(prompt(), [&](DialogAnswer given) {
      answer.set_value({std::move(given), std::this_thread::get_id()});
    });
  });
  worker.join();
  headless::Driver& driver = running.driver();
  // The dialog opens only once the loop has handled the show, so this waits for it.
  ASSERT_TRUE(driver.wait_until([&] { return driver.open_dialogs().size() == 1; }, kWait));
  headless::DialogView open = driver.open_dialogs()[0];
  EXPECT_EQ(open.spec.message, "新版本已下载");
  EXPECT_EQ(open.spec.title, "青禾笺可以升级了");
  EXPECT_EQ(open.spec.ok_label, "立即安装");
  EXPECT_EQ(open.spec.cancel_label, "稍后（24 小时）");

  // The answer callback has run by the time answer_dialog returns, so the future below is checked
  // with a zero wait.
  ASSERT_TRUE(driver.answer_dialog(open.id, {DialogAnswer::Kind::Custom, "立即安装"}));
  auto answered = answer.get_future();
  ASSERT_EQ(answered.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  auto [given, thread] = answered.get();
  EXPECT_EQ(given.kind, DialogAnswer::Kind::Custom);
  EXPECT_EQ(given.label, "立即安装");
  // The answer comes on a thread apart from both the loop thread and the test thread.
  EXPECT_NE(thread, running.loop_thread());
  EXPECT_NE(thread, std::this_thread::get_id());
  EXPECT_TRUE(driver.open_dialogs().empty());
  // A second answer to the same id is refused.
  EXPECT_FALSE(driver.answer_dialog(open.id, {}));  // answered once only
}

TEST(Dialogs, OpenDialogsAreDroppedUnansweredWhenTheLoopEnds) {
  bool answered = false;
  RunningApp running([&](App& app) {
    app.dialogs().show_message(prompt(), [&](DialogAnswer) { answered = true; });
    return Status{};
  });
  running.start();
  // The dialog opened in set-up is already open once start has returned.
  ASSERT_EQ(running.driver().open_dialogs().size(), 1u);
  int id = running.driver().open_dialogs()[0].id;
  running.app->exit(0);
  running.join();
  EXPECT_TRUE(running.driver().open_dialogs().empty());
  // After the loop ends the id is unknown and the callback never ran.
  EXPECT_FALSE(running.driver().answer_dialog(id, {}));
  EXPECT_FALSE(answered);
}

TEST(Dialogs, ADialogThatCannotBeShownIsNotOpenedAndAnsweredNotShownOnAWaiterThread) {
  RunningApp running;
  // The dialog op is made to fail before start, so the show below cannot open a dialog.
  running.driver().fail(headless::Op::Dialog, "no display");
  running.start();
  std::promise<std::pair<DialogAnswer, std::thread::id>> answer;
  running.app->dialogs().show_message(prompt(), [&](DialogAnswer given) {
    answer.set_value({std::move(given), std::this_thread::get_id()});
  });
  auto answered = answer.get_future();
  ASSERT_EQ(answered.wait_for(kWait), std::future_status::ready);
  auto [given, thread] = answered.get();
  // A dialog that could not be shown still gets an answer, of kind NotShown, on a separate thread.
  EXPECT_EQ(given.kind, DialogAnswer::Kind::NotShown);
  EXPECT_NE(thread, running.loop_thread());
  EXPECT_NE(thread, std::this_thread::get_id());
  EXPECT_TRUE(running.driver().open_dialogs().empty());
}

TEST(Autostart, KeepsItsFlagAndFailsOnDemand) {
  RunningApp running;
  Autostart& autostart = running.app->autostart();
  headless::Driver& driver = running.driver();
  EXPECT_EQ(autostart.is_enabled(), false);
  ASSERT_TRUE(autostart.enable());
  EXPECT_TRUE(driver.autostart_enabled());
  EXPECT_EQ(autostart.is_enabled(), true);
  ASSERT_TRUE(autostart.disable());
  EXPECT_FALSE(driver.autostart_enabled());
  // A flag set in the driver shows through is_enabled, which reports the driver's state.
  driver.set_autostart_enabled(true);
  EXPECT_EQ(autostart.is_enabled(), true);

  // Each op is paired with a call that exercises it; the Result<bool> from is_enabled is turned
  // into a Status so that all three share one loop.
  const std::pair<headless::Op, std::function<Status()>> ops[] = {
      {headless::Op::AutostartEnable, [&] { return autostart.enable(); }},
      {headless::Op::AutostartDisable, [&] { return autostart.disable(); }},
      {headless::Op::AutostartIsEnabled,
       [&]() -> Status {
         if (Result<bool> on = autostart.is_enabled(); !on) return fail(on.error());
         return {};
       }},
  };
  for (const auto& [op, call] : ops) {
    driver.fail(op, "registry refused");
    Status result = call();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "registry refused");
    // Clearing the failure makes the same call succeed again.
    driver.clear_failure(op);
    EXPECT_TRUE(call());
  }
}

TEST(ProcessStart, IsRecordedOrFailsOnDemand) {
  RunningApp running;
  const App& app = *running.app;
  ASSERT_TRUE(app.start_process("cmd", {"/C", "run-update.bat"}));
  running.driver().fail(headless::Op::ProcessStart, "access denied");
  // The failed start is not recorded, so only the first start appears.
  EXPECT_EQ(app.start_process("cmd", {}).error(), "access denied");
  std::vector<headless::ProcessStart> started = running.driver().processes();
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0].program, "cmd");
  EXPECT_EQ(started[0].args, (std::vector<std::string>{"/C", "run-update.bat"}));
}

}  // namespace
}  // namespace velto::shell
