/*
 * Implements the shell backend without any GUI, recording windows, trays, menu items and started
 * processes in a shared State under its mutex. Most operations first ask state_->check for their
 * Op and return its failure unchanged, and each recorded change ends with touch_locked. run_loop
 * drives the State's loop and tears down the State before marking the loop finished with the exit
 * code. Notifications, dialogs and autostart come from objects built once from the same State.
 */
#include <fmt/format.h>

#include "shell/headless/state.h"
#include "shell/process.h"

namespace velto::shell::headless {
namespace {

class HeadlessBackend : public Backend {
 public:
  explicit HeadlessBackend(std::shared_ptr<State> state)
      : state_(std::move(state)),
        notifications_(make_notifications(state_)),
        dialogs_(make_dialogs(state_)),
        autostart_(make_autostart(state_)) {}

  Status init_single_instance(
      const std::string& /*identifier*/,
      std::function<void(std::vector<std::string>, std::string)> on_second_start) override {
    // The identifier is ignored; only the second-start callback is stored.
    if (Status allowed = state_->check(Op::SingleInstance); !allowed) return allowed;
    std::lock_guard lock(state_->mutex);
    state_->second_start = std::move(on_second_start);
    return {};
  }
  Status init_notifications() override { return {}; }
  Status init_dialogs() override { return {}; }
  Status init_autostart() override { return {}; }

  void attach(const App& app) override {
    std::lock_guard lock(state_->mutex);
    state_->app = app.core();  // weak: the App owns this backend
  }

  int run_loop(std::function<void()> first_event) override {
    // Blocks until the loop ends; tear_down runs before mark_finished so the finish is marked only
    // after teardown.
    const int code = state_->loop.run(first_event);
    state_->tear_down();
    state_->loop.mark_finished(code);
    return code;
  }
  bool on_main_thread() const override { return state_->loop.on_main_thread(); }
  bool post(std::function<void()> task) override {
    // The weak pointer keeps a queued task from holding the State alive; the touch is skipped if
    // it is already gone.
    return state_->loop.post([weak = std::weak_ptr<State>(state_), task = std::move(task)] {
      task();
      if (std::shared_ptr<State> state = weak.lock()) {
        std::lock_guard lock(state->mutex);
        state->touch_locked();
      }
    });
  }
  bool request_exit(int code) override { return state_->loop.request_exit(code); }

  Result<WebviewWindow> build_webview_window(const WebviewWindowSpec& spec) override {
    if (Status allowed = state_->check(Op::WindowBuild); !allowed) return fail(allowed.error());
    std::lock_guard lock(state_->mutex);
    // Labels are unique; a second window with the same label fails and records nothing.
    if (state_->windows.contains(spec.label)) {
      return fail(fmt::format("a window labelled {} already exists", spec.label));
    }
    WindowRecord record;
    record.window = make_window(state_, spec.label);
    record.webview = make_webview(state_, spec.label, record.window);
    record.view.shown = true;
    record.view.url = spec.url.href();
    record.view.title = spec.title;
    // The handles are copied out before the record is moved into the map.
    WebviewWindow built{record.window, record.webview};
    state_->windows.emplace(spec.label, std::move(record));
    state_->touch_locked();
    return built;
  }

  std::optional<WebViewRef> webview_by_label(std::string_view label) override {
    std::lock_guard lock(state_->mutex);
    auto found = state_->windows.find(label);
    // A record without a web view counts as not found.
    if (found == state_->windows.end() || !found->second.webview) return std::nullopt;
    return found->second.webview;
  }

  Result<MenuItemRef> make_menu_item(MenuItemKind kind, const std::string& id,
                                     const std::string& text, bool enabled, bool checked) override {
    if (Status allowed = state_->check(Op::MenuItem); !allowed) return fail(allowed.error());
    // The item is made outside the lock, which is taken only to record it.
    MenuItemRef item = headless::make_menu_item(kind, id, text, enabled, checked);
    std::lock_guard lock(state_->mutex);
    // Only weak references are kept, and dropped items are pruned each time a new one is made.
    std::erase_if(state_->menu_items, [](const auto& weak) { return weak.expired(); });
    state_->menu_items.push_back(item);
    return item;
  }

  Result<MenuRef> make_menu() override {
    if (Status allowed = state_->check(Op::Menu); !allowed) return fail(allowed.error());
    return headless::make_menu();
  }

  Result<TrayIconRef> build_tray(TraySpec spec) override {
    if (Status allowed = state_->check(Op::TrayBuild); !allowed) return fail(allowed.error());
    std::lock_guard lock(state_->mutex);
    if (state_->trays.contains(spec.id)) {
      return fail(fmt::format("a tray icon with id {} already exists", spec.id));
    }
    TrayRecord record;
    record.icon = make_tray_icon(state_, spec.id);
    // The id is copied because spec is moved into the record before the map is keyed by it.
    const std::string id = spec.id;
    record.spec = std::move(spec);
    TrayIconRef icon = record.icon;
    state_->trays.emplace(id, std::move(record));
    state_->touch_locked();
    return icon;
  }

  std::optional<TrayIconRef> tray_by_id(std::string_view id) override {
    std::lock_guard lock(state_->mutex);
    auto found = state_->trays.find(id);
    if (found == state_->trays.end()) return std::nullopt;
    return found->second.icon;
  }

  Notifications& notifications() override { return *notifications_; }
  Dialogs& dialogs() override { return *dialogs_; }
  Autostart& autostart() override { return *autostart_; }

  Status start_process(const std::string& program, const std::vector<std::string>& args) override {
    if (Status allowed = state_->check(Op::ProcessStart); !allowed) return allowed;
    bool real = false;
    {
      std::lock_guard lock(state_->mutex);
      real = state_->real_process_start;
    }
    // A real start happens outside the lock; if it fails nothing is recorded.
    if (real) {
      if (Status started = spawn_detached(program, args); !started) return started;
    }
    std::lock_guard lock(state_->mutex);
    // With real starts off, the call only records the program and its arguments.
    state_->processes.push_back({program, args});
    state_->touch_locked();
    return {};
  }

 private:
  std::shared_ptr<State> state_;
  std::unique_ptr<Notifications> notifications_;
  std::unique_ptr<Dialogs> dialogs_;
  std::unique_ptr<Autostart> autostart_;
};

}  // namespace

std::shared_ptr<Backend> make_headless_backend(const std::shared_ptr<State>& state) {
  return std::make_shared<HeadlessBackend>(state);
}

}  // namespace velto::shell::headless
