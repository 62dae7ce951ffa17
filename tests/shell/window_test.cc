/*
 * Tests windows and a webview's cookie queries on the headless backend. with_window builds a main
 * window during set-up and hooks a handler that counts close requests, vetoes them while keep_open
 * is true and records focus changes. The tests drive events through the headless driver and
 * compare the driver's WindowView with the app's own lookups. The cookie tests hold the loop with
 * a posted task to show that a query from another thread waits for the loop and is answered on it.
 * They also show that a query made as the loop ends, or after it, gets "event loop is gone".
 */
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "fixtures/running_app.h"

namespace velto::shell {
namespace {

using test::kWait;
using test::RunningApp;
using test::window_spec;

// Written by the window handler. The tests read these right after the driver call that triggered
// it, without a separate wait.
struct WindowEvents {
  int close_requests = 0;
  std::vector<bool> focus;
};

// A main window whose handler prevents close while `keep_open` says so.
RunningApp with_window(WindowEvents& events, const bool& keep_open) {
  // events and keep_open are the caller's objects, captured by reference, so they must outlive the
  // returned RunningApp. keep_open is read at each close request. RunningApp cannot be copied, so
  // returning this prvalue relies on guaranteed copy elision.
  return RunningApp([&](App& app) -> Status {
    Result<WebviewWindow> built = app.build_webview_window(window_spec("main"));
    if (!built) return fail(built.error());
    built->window->on_window_event([&](const WindowEvent& event) {
      if (event.kind == WindowEvent::Kind::CloseRequested) {
        ++events.close_requests;
        if (keep_open) event.prevent_close();
      } else if (event.kind == WindowEvent::Kind::FocusChanged) {
        events.focus.push_back(event.focused);
      }
    });
    return {};
  });
}

TEST(Window, ACloseRequestPreventedWhileHandledKeepsTheWindow) {
  WindowEvents events;
  bool keep_open = true;
  RunningApp running = with_window(events, keep_open);
  running.start();
  // close_requested reads true here, where the handler prevented the close. It reads false in the
  // next test, where the close went through.
  EXPECT_TRUE(running.driver().close_requested("main"));
  EXPECT_EQ(events.close_requests, 1);
  EXPECT_FALSE(running.driver().window("main")->closed);
  EXPECT_TRUE(running.app->webview_by_label("main").has_value());
}

TEST(Window, ACloseRequestNotPreventedClosesTheWindowAndItsWebView) {
  WindowEvents events;
  bool keep_open = false;
  RunningApp running = with_window(events, keep_open);
  running.start();
  // The handle is taken before the close, so the window can still be queried after its webview is
  // gone.
  WindowRef window = (*running.app->webview_by_label("main"))->window();
  EXPECT_FALSE(running.driver().close_requested("main"));
  EXPECT_EQ(events.close_requests, 1);
  std::optional<headless::WindowView> view = running.driver().window("main");
  ASSERT_TRUE(view);
  EXPECT_TRUE(view->closed);
  EXPECT_FALSE(view->shown);
  EXPECT_FALSE(running.app->webview_by_label("main").has_value());
  EXPECT_TRUE(window->webview_labels().empty());
  // show() on a closed window fails.
  EXPECT_FALSE(window->show().has_value());
  // Nothing is left to ask.
  EXPECT_FALSE(running.driver().close_requested("main"));
  EXPECT_EQ(events.close_requests, 1);
}

TEST(Window, ShowRestoreFocusAndHideChangeWhatIsOnScreen) {
  WindowEvents events;
  bool keep_open = true;
  RunningApp running = with_window(events, keep_open);
  running.start();
  headless::Driver& driver = running.driver();
  WebViewRef webview = *running.app->webview_by_label("main");
  WindowRef window = webview->window();
  EXPECT_EQ(window->label(), "main");
  EXPECT_EQ(window->webview_labels(), (std::vector<std::string>{"main"}));
  EXPECT_EQ(driver.window("main")->url, "https://note.example/app");
  EXPECT_TRUE(driver.window("main")->shown);

  // minimize is a driver event, as if made by the user. hide, show, unminimize and set_focus are
  // app calls, after which the window is shown, not hidden, not minimized, and focused.
  driver.minimize("main");
  EXPECT_TRUE(driver.window("main")->minimized);
  ASSERT_TRUE(window->hide());
  EXPECT_TRUE(driver.window("main")->hidden);
  EXPECT_FALSE(driver.window("main")->shown);
  ASSERT_TRUE(window->show());
  ASSERT_TRUE(window->unminimize());
  ASSERT_TRUE(window->set_focus());
  headless::WindowView view = *driver.window("main");
  EXPECT_TRUE(view.shown);
  EXPECT_FALSE(view.hidden);
  EXPECT_FALSE(view.minimized);
  EXPECT_TRUE(view.focused);

  driver.focus_changed("main", false);
  driver.focus_changed("main", true);
  // Focus changes reach the handler in the order they were sent.
  EXPECT_EQ(events.focus, (std::vector<bool>{false, true}));
}

// With no set-up step, these builds run on the test thread and the loop never starts. A repeated
// label fails, and an injected WindowBuild failure returns its text and registers no webview.
TEST(Window, ALabelIsBuiltOnceAndInjectedFailuresReachTheCaller) {
  RunningApp running;
  ASSERT_TRUE(running.app->build_webview_window(window_spec("main")));
  EXPECT_FALSE(running.app->build_webview_window(window_spec("main")));
  running.driver().fail(headless::Op::WindowBuild, "no display");
  Result<WebviewWindow> failed = running.app->build_webview_window(window_spec("other"));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "no display");
  EXPECT_FALSE(running.app->webview_by_label("other").has_value());
}

TEST(Cookies, AQueryFromAWorkerIsAnsweredOnTheMainThreadWhileTheWorkerBlocks) {
  RunningApp running([](App& app) -> Status {
    if (Result<WebviewWindow> built = app.build_webview_window(window_spec("main")); !built)
      return fail(built.error());
    return {};
  });
  // The cookies are set before start, so they are in place when the query arrives.
  running.driver().set_cookies({{"session", "abc"}});
  running.start();
  App& app = *running.app;
  net::Url url = *net::Url::parse("https://note.example/api");

  // Hold the loop: the worker's query must wait for it.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  // This task blocks the loop until release. The query that follows must queue behind it.
  ASSERT_TRUE(app.run_on_main_thread([released] { released.wait(); }));
  std::promise<Result<std::vector<Cookie>>> answer;
  std::future<Result<std::vector<Cookie>>> answered = answer.get_future();
  app.spawn([&, url](std::stop_token) {
    answer.set_value((*app.webview_by_label("main"))->cookies_for_url(url));
  });
  // The 50 ms timeout shows the worker is still blocked while the loop is held.
  EXPECT_EQ(answered.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  release.set_value();
  ASSERT_EQ(answered.wait_for(kWait), std::future_status::ready);
  Result<std::vector<Cookie>> cookies = answered.get();
  ASSERT_TRUE(cookies) << cookies.error();
  ASSERT_EQ(cookies->size(), 1u);
  EXPECT_EQ((*cookies)[0].name, "session");
  EXPECT_EQ((*cookies)[0].value, "abc");

  std::vector<headless::CookieQuery> queries = running.driver().cookie_queries();
  ASSERT_EQ(queries.size(), 1u);
  EXPECT_EQ(queries[0].url, "https://note.example/api");
  EXPECT_EQ(queries[0].webview_label, "main");
  // The driver records the thread that answered, which must be the loop's thread and not the pool
  // worker's.
  EXPECT_EQ(queries[0].answered_on, running.loop_thread());
}

TEST(Cookies, AFailureIsTheAnswerAndAQueryAfterTheLoopEndedFails) {
  RunningApp running([](App& app) -> Status {
    if (Result<WebviewWindow> built = app.build_webview_window(window_spec("main")); !built)
      return fail(built.error());
    return {};
  });
  running.start();
  WebViewRef webview = *running.app->webview_by_label("main");
  net::Url url = *net::Url::parse("https://note.example/");
  // An injected failure becomes the query's answer.
  running.driver().fail(headless::Op::CookieQuery, "cookie store locked");
  Result<std::vector<Cookie>> failed = webview->cookies_for_url(url);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "cookie store locked");

  // Once run() has returned, a query fails at once instead of hanging.
  running.app->exit(0);
  running.join();
  Result<std::vector<Cookie>> late = webview->cookies_for_url(url);
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error(), "event loop is gone");
}

TEST(Cookies, AQueryWaitingWhenTheLoopEndsGetsAnError) {
  RunningApp running([](App& app) -> Status {
    if (Result<WebviewWindow> built = app.build_webview_window(window_spec("main")); !built)
      return fail(built.error());
    return {};
  });
  running.start();
  App& app = *running.app;
  WebViewRef webview = *app.webview_by_label("main");
  // The loop is held, the query is queued behind, then the loop ends before reaching it.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  // The posted task waits for release and then asks the loop to exit, so the worker's query,
  // posted meanwhile, is either queued behind it or refused.
  ASSERT_TRUE(app.run_on_main_thread([released, app] {
    released.wait();
    app.exit(0);
  }));
  std::promise<Result<std::vector<Cookie>>> answer;
  std::future<Result<std::vector<Cookie>>> answered = answer.get_future();
  std::thread worker([&] {
    answer.set_value(webview->cookies_for_url(*net::Url::parse("https://note.example/")));
  });
  release.set_value();
  ASSERT_EQ(answered.wait_for(kWait), std::future_status::ready);
  worker.join();
  Result<std::vector<Cookie>> result = answered.get();
  // Dropped from the queue or refused at the post: an error either way, never a hang.
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "event loop is gone");
  // run() returns the code passed to exit by the posted task.
  EXPECT_EQ(running.join(), 0);
}

}  // namespace
}  // namespace velto::shell
