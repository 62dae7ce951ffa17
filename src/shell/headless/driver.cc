/*
 * Implements the test driver for the headless backend. Each driver event runs on the loop through
 * run_on_loop and waits for it. It looks records up in the shared State under its mutex, but calls
 * program handlers only after copying them out and releasing the lock. Queries return snapshots
 * copied under the lock. Setters change State, and those that bump the version wake wait_until.
 * make_headless builds one State and hands it to both the backend and the driver, so each sees
 * what the other records.
 */
#include <algorithm>
#include <thread>

#include "shell/bridge.h"
#include "shell/headless/state.h"

namespace velto::shell::headless {
namespace {

class HeadlessDriver : public Driver {
 public:
  explicit HeadlessDriver(std::shared_ptr<State> state) : state_(std::move(state)) {}

  bool wait_ready(std::chrono::milliseconds timeout) override {
    return state_->loop.wait_ready(timeout);
  }
  std::optional<int> wait_exit(std::chrono::milliseconds timeout) override {
    return state_->loop.wait_finished(timeout);
  }

  bool close_requested(const std::string& window_label) override {
    bool prevented = false;
    // The lambdas capture by reference because run_on_loop returns only once the task has finished
    // or can no longer start.
    run_on_loop(*state_, [&] {
      std::function<void(const WindowEvent&)> handler;
      {
        std::lock_guard lock(state_->mutex);
        auto found = state_->windows.find(window_label);
        // An unknown or already closed window gets no event and counts as not prevented.
        if (found == state_->windows.end() || found->second.view.closed) return;
        handler = found->second.handler;
      }
      WindowEvent event;
      event.kind = WindowEvent::Kind::CloseRequested;
      // The handler keeps the window open by setting this flag through the pointer.
      event.close_prevented = &prevented;
      if (handler) handler(event);
      if (prevented) return;
      // Declared before the lock, so the moved-out handler and web view are destroyed after the
      // lock is released at the end of the task.
      std::function<void(const WindowEvent&)> dropped;
      WebViewRef webview;
      std::lock_guard lock(state_->mutex);
      // Looked up again because the handler ran without the lock and the map may have changed
      // meanwhile.
      auto found = state_->windows.find(window_label);
      if (found == state_->windows.end()) return;
      WindowRecord& record = found->second;
      // Closing clears shown and focused, but the record stays in the map, so window() still
      // reports it with closed set.
      record.view.closed = true;
      record.view.shown = false;
      record.view.focused = false;
      webview = std::move(record.webview);
      dropped = std::move(record.handler);
      state_->touch_locked();
    });
    return prevented;
  }

  // The focus flag is recorded and the version bumped before the handler sees the event.
  void focus_changed(const std::string& window_label, bool focused) override {
    run_on_loop(*state_, [&] {
      std::function<void(const WindowEvent&)> handler;
      {
        std::lock_guard lock(state_->mutex);
        auto found = state_->windows.find(window_label);
        if (found == state_->windows.end() || found->second.view.closed) return;
        found->second.view.focused = focused;
        handler = found->second.handler;
        state_->touch_locked();
      }
      WindowEvent event;
      event.kind = WindowEvent::Kind::FocusChanged;
      event.focused = focused;
      if (handler) handler(event);
    });
  }

  // No handler is called for this event; only the view changes.
  void minimize(const std::string& window_label) override {
    run_on_loop(*state_, [&] {
      std::lock_guard lock(state_->mutex);
      auto found = state_->windows.find(window_label);
      if (found == state_->windows.end() || found->second.view.closed) return;
      found->second.view.minimized = true;
      found->second.view.focused = false;
      state_->touch_locked();
    });
  }

  void tray_event(const std::string& tray_id, TrayIconEvent event) override {
    run_on_loop(*state_, [&] {
      std::function<void(const App&, const TrayIconEvent&)> handler;
      {
        std::lock_guard lock(state_->mutex);
        auto found = state_->trays.find(tray_id);
        if (found == state_->trays.end()) return;
        TrayRecord& record = found->second;
        handler = record.spec.on_icon_event;
        // The menu counts as opened only on a click release, with the right button or with the
        // left one when menu_on_left_click is set, and only if a menu is attached. For example, a
        // left release with menu_on_left_click false leaves menu_opened unchanged, and a press
        // never counts.
        const bool release =
            event.kind == TrayIconEvent::Kind::Click && event.state == ButtonState::Released;
        const bool opens = event.button == MouseButton::Right ||
                           (event.button == MouseButton::Left && record.spec.menu_on_left_click);
        if (release && opens && record.spec.menu) {
          ++record.menu_opened;
          state_->touch_locked();
        }
      }
      // The handler runs without the lock and only while the App is still alive.
      std::optional<App> app = state_->app_handle();
      if (handler && app) handler(*app, event);
    });
  }

  void menu_event(const std::string& item_id) override {
    run_on_loop(*state_, [&] {
      std::vector<MenuItemRef> items;
      std::vector<std::function<void(const App&, const MenuEvent&)>> handlers;
      {
        std::lock_guard lock(state_->mutex);
        // Expired weak entries are skipped, and live items are held strongly so they stay valid
        // after the lock is released.
        for (const auto& weak : state_->menu_items) {
          if (MenuItemRef item = weak.lock()) items.push_back(std::move(item));
        }
        // The menu handler of every tray receives the event, not just one tray's.
        for (const auto& [id, record] : state_->trays) {
          if (record.spec.on_menu_event) handlers.push_back(record.spec.on_menu_event);
        }
      }
      // As a real menu does, a check entry turns its mark over before the handlers run.
      for (const MenuItemRef& item : items) {
        // Every live check item with this id is toggled; items of other kinds keep their state.
        if (item->kind() == MenuItemKind::Check && item->id() == item_id) {
          (void)item->set_checked(!item->checked());
        }
      }
      std::optional<App> app = state_->app_handle();
      // Without a live App the toggling has still happened, but no handler runs.
      if (!app) return;
      const MenuEvent event{item_id};
      for (const auto& handler : handlers) handler(*app, event);
    });
  }

  void second_start(std::vector<std::string> args, std::string cwd) override {
    run_on_loop(*state_, [&] {
      std::function<void(std::vector<std::string>, std::string)> callback;
      {
        std::lock_guard lock(state_->mutex);
        callback = state_->second_start;
      }
      if (callback) callback(std::move(args), std::move(cwd));
    });
  }

  Result<std::string> page_call(const BridgeCall& call) override {
    // Stays this failure when the task cannot be delivered or the App is already gone.
    Result<std::string> reply = velto::fail("event loop is gone");
    run_on_loop(*state_, [&] {
      if (std::optional<App> app = state_->app_handle()) {
        reply = handle_page_call(app->context(), call);
      }
    });
    return reply;
  }

  std::optional<TrayView> tray(const std::string& id) override {
    // A snapshot taken under the lock; menu_view copies the items, so the returned view does not
    // follow later changes.
    std::lock_guard lock(state_->mutex);
    auto found = state_->trays.find(id);
    if (found == state_->trays.end()) return std::nullopt;
    const TrayRecord& record = found->second;
    return TrayView{record.spec.tooltip, record.spec.icon, menu_view(record.spec.menu),
                    record.menu_opened};
  }

  std::optional<WindowView> window(const std::string& label) override {
    std::lock_guard lock(state_->mutex);
    auto found = state_->windows.find(label);
    if (found == state_->windows.end()) return std::nullopt;
    return found->second.view;
  }

  std::vector<NotificationView> notifications() override {
    std::lock_guard lock(state_->mutex);
    // Returns a copy, so later notifications do not appear in it.
    return state_->notifications;
  }

  std::vector<DialogView> open_dialogs() override {
    std::lock_guard lock(state_->mutex);
    std::vector<DialogView> open;
    // Only the id and spec are exposed; the answer callback stays inside State.
    for (const auto& dialog : state_->dialogs) open.push_back({dialog.id, dialog.spec});
    return open;
  }

  // The answer runs on a thread of its own, as the desktop facility's waiter thread does.
  bool answer_dialog(int dialog_id, DialogAnswer answer) override {
    std::function<void(DialogAnswer)> on_answer;
    {
      std::lock_guard lock(state_->mutex);
      auto found = std::find_if(state_->dialogs.begin(), state_->dialogs.end(),
                                [&](const DialogRecord& dialog) { return dialog.id == dialog_id; });
      if (found == state_->dialogs.end()) return false;
      // The callback is taken and the record erased under the lock, so a second answer to the same
      // id returns false.
      on_answer = std::move(found->on_answer);
      state_->dialogs.erase(found);
      state_->touch_locked();
    }
    // Runs the callback without the lock, then joins, so the call returns only after the answer
    // has been handled.
    std::thread waiter([on_answer = std::move(on_answer), answer = std::move(answer)]() mutable {
      if (on_answer) on_answer(std::move(answer));
    });
    waiter.join();
    return true;
  }

  std::vector<ProcessStart> processes() override {
    std::lock_guard lock(state_->mutex);
    return state_->processes;
  }

  bool autostart_enabled() override {
    std::lock_guard lock(state_->mutex);
    return state_->autostart;
  }
  void set_autostart_enabled(bool enabled) override {
    std::lock_guard lock(state_->mutex);
    state_->autostart = enabled;
    // Bumps the version so a wait_until on the autostart flag wakes.
    state_->touch_locked();
  }

  void set_cookies(std::vector<Cookie> cookies) override {
    std::lock_guard lock(state_->mutex);
    // Replaces the whole list and does not bump the version.
    state_->cookies = std::move(cookies);
  }
  std::vector<CookieQuery> cookie_queries() override {
    std::lock_guard lock(state_->mutex);
    return state_->cookie_queries;
  }
  void set_real_process_start(bool real) override {
    std::lock_guard lock(state_->mutex);
    state_->real_process_start = real;
  }

  void fail(Op op, std::string text) override {
    std::lock_guard lock(state_->mutex);
    // A later fail for the same op replaces the text.
    state_->failures[op] = std::move(text);
  }
  void clear_failure(Op op) override {
    std::lock_guard lock(state_->mutex);
    state_->failures.erase(op);
  }

  bool wait_until(const std::function<bool()>& condition,
                  std::chrono::milliseconds timeout) override {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
      // The version is read before the condition is checked, so a change made between the check
      // and the wait still ends the wait.
      std::uint64_t seen = 0;
      {
        std::lock_guard lock(state_->mutex);
        seen = state_->version;
      }
      if (condition()) return true;
      std::unique_lock lock(state_->mutex);
      // Waits for any version change or the deadline; on timeout the condition is checked one last
      // time and that value is returned.
      if (!state_->changed.wait_until(lock, deadline, [&] { return state_->version != seen; })) {
        lock.unlock();
        return condition();
      }
    }
  }

 private:
  std::shared_ptr<State> state_;
};

}  // namespace

// Both get the same State; the driver holds it strongly.
Headless make_headless() {
  auto state = std::make_shared<State>();
  return {make_headless_backend(state), std::make_shared<HeadlessDriver>(state)};
}

}  // namespace velto::shell::headless
