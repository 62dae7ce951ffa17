/*
 * Tests the order in which Builder initialises facilities and how a second start that arrives off
 * the main thread is handled. RecordingBackend wraps the headless backend: it appends a name to
 * order for each facility set-up and for attach, keeps the second-start callback the builder hands
 * in, and forwards every call to the inner backend. Tests read order after build, or call the kept
 * callback from a fresh thread while the loop runs.
 */
#include <future>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "fixtures/running_app.h"
#include "shell/interior/backend.h"

namespace velto::shell {
namespace {

using test::kWait;

// The headless backend, recording the facility initialisations and keeping the second-start
// callback so that a test can call it from any thread, as a desktop backend may.
class RecordingBackend : public Backend {
 public:
  explicit RecordingBackend(std::shared_ptr<Backend> inner) : inner_(std::move(inner)) {}

  // A copy of the callback is kept before the original is moved to the inner backend, so both the
  // test and the inner backend can call it.
  Status init_single_instance(
      const std::string& identifier,
      std::function<void(std::vector<std::string>, std::string)> on_second_start) override {
    order.push_back("single instance " + identifier);
    second_start = on_second_start;
    return inner_->init_single_instance(identifier, std::move(on_second_start));
  }
  Status init_notifications() override {
    order.push_back("notifications");
    return inner_->init_notifications();
  }
  Status init_dialogs() override {
    order.push_back("dialogs");
    return inner_->init_dialogs();
  }
  Status init_autostart() override {
    order.push_back("autostart");
    return inner_->init_autostart();
  }
  // attach is recorded too, which shows that it comes after every facility set-up.
  void attach(const App& app) override {
    order.push_back("attach");
    inner_->attach(app);
  }
  // The remaining overrides forward unchanged and record nothing.
  int run_loop(std::function<void()> first_event) override {
    return inner_->run_loop(std::move(first_event));
  }
  bool on_main_thread() const override { return inner_->on_main_thread(); }
  bool post(std::function<void()> task) override { return inner_->post(std::move(task)); }
  bool request_exit(int code) override { return inner_->request_exit(code); }
  Result<WebviewWindow> build_webview_window(const WebviewWindowSpec& spec) override {
    return inner_->build_webview_window(spec);
  }
  std::optional<WebViewRef> webview_by_label(std::string_view label) override {
    return inner_->webview_by_label(label);
  }
  Result<MenuItemRef> make_menu_item(MenuItemKind kind, const std::string& id,
                                     const std::string& text, bool enabled, bool checked) override {
    return inner_->make_menu_item(kind, id, text, enabled, checked);
  }
  Result<MenuRef> make_menu() override { return inner_->make_menu(); }
  Result<TrayIconRef> build_tray(TraySpec spec) override {
    return inner_->build_tray(std::move(spec));
  }
  std::optional<TrayIconRef> tray_by_id(std::string_view id) override {
    return inner_->tray_by_id(id);
  }
  Notifications& notifications() override { return inner_->notifications(); }
  Dialogs& dialogs() override { return inner_->dialogs(); }
  Autostart& autostart() override { return inner_->autostart(); }
  Status start_process(const std::string& program, const std::vector<std::string>& args) override {
    return inner_->start_process(program, args);
  }

  // Appended to by the set-up and attach overrides; tests read it after build has returned.
  std::vector<std::string> order;
  // Stays empty until init_single_instance runs.
  std::function<void(std::vector<std::string>, std::string)> second_start;

 private:
  std::shared_ptr<Backend> inner_;
};

TEST(Builder, InitialisesTheFacilitiesInTheOrderRegisteredThenAttaches) {
  headless::Headless headless = headless::make_headless();
  auto backend = std::make_shared<RecordingBackend>(headless.backend);
  Result<App> app = Builder(backend)
                        .autostart()
                        .single_instance([](const App&, std::vector<std::string>, std::string) {})
                        .notifications()
                        .dialogs()
                        .build(test::test_context());
  ASSERT_TRUE(app);
  // Set-ups follow the order of the builder calls, and attach comes last; the single-instance
  // entry carries the context's identifier.
  EXPECT_EQ(backend->order,
            (std::vector<std::string>{"autostart", "single instance work.velto.note.test",
                                      "notifications", "dialogs", "attach"}));
}

TEST(Builder, ASecondStartDeliveredOffTheMainThreadRunsOnTheMainThread) {
  headless::Headless headless = headless::make_headless();
  auto backend = std::make_shared<RecordingBackend>(headless.backend);
  std::promise<std::pair<bool, std::vector<std::string>>> seen;
  Result<App> app =
      Builder(backend)
          .single_instance([&](const App& app, std::vector<std::string> args, std::string) {
            seen.set_value({app.on_main_thread(), std::move(args)});
          })
          .build(test::test_context());
  ASSERT_TRUE(app);
  std::thread loop([&] { app->run(); });
  // Waits for the loop before handing over, so the handler has a loop to run on.
  ASSERT_TRUE(headless.driver->wait_ready(kWait));
  // Calls the kept callback from a thread that is neither the loop thread nor the test thread.
  std::thread hand_over([&] { backend->second_start({"--x"}, "/"); });
  hand_over.join();
  auto handled = seen.get_future();
  ASSERT_EQ(handled.wait_for(kWait), std::future_status::ready);
  auto [on_main, args] = handled.get();
  // The handler ran on the loop thread, not on the thread that called the kept callback.
  EXPECT_TRUE(on_main);
  EXPECT_EQ(args, (std::vector<std::string>{"--x"}));
  app->exit(0);
  loop.join();
}

TEST(Builder, WithoutABackendTheBuildFails) {
  // A null backend gives an error result instead of an App.
  EXPECT_FALSE(Builder(nullptr).build(test::test_context()));
}

}  // namespace
}  // namespace velto::shell
