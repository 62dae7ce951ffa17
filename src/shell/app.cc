#include "shell/app.h"

#include <utility>

#include <fmt/format.h>

#include "shell/interior/app_core.h"
#include "shell/interior/backend.h"
#include "shell/process.h"
#include "shell/shell_log.h"

namespace velto::shell {

App::App(std::shared_ptr<AppCore> core) : core_(std::move(core)) {}

const PackageInfo& App::package_info() const { return core_->context.package; }
const std::string& App::identifier() const { return core_->context.identifier; }
const std::optional<Image>& App::default_window_icon() const {
  return core_->context.default_window_icon;
}
const AppContext& App::context() const { return core_->context; }

Result<WebviewWindow> App::build_webview_window(const WebviewWindowSpec& spec) const {
  return core_->backend->build_webview_window(spec);
}
std::optional<WebViewRef> App::webview_by_label(std::string_view label) const {
  return core_->backend->webview_by_label(label);
}
std::optional<TrayIconRef> App::tray_by_id(std::string_view id) const {
  return core_->backend->tray_by_id(id);
}

Result<MenuItemRef> App::menu_item(const std::string& id, const std::string& text,
                                   bool enabled) const {
  return core_->backend->make_menu_item(MenuItemKind::Normal, id, text, enabled, false);
}
Result<MenuItemRef> App::check_menu_item(const std::string& id, const std::string& text,
                                         bool enabled, bool checked) const {
  return core_->backend->make_menu_item(MenuItemKind::Check, id, text, enabled, checked);
}
Result<MenuItemRef> App::separator() const {
  return core_->backend->make_menu_item(MenuItemKind::Separator, "", "", true, false);
}
Result<MenuRef> App::menu() const { return core_->backend->make_menu(); }
Result<TrayIconRef> App::build_tray(TraySpec spec) const {
  return core_->backend->build_tray(std::move(spec));
}

bool App::manage_erased(std::type_index type, std::shared_ptr<void> object) const {
  std::lock_guard lock(core_->state_mutex);
  return core_->state.try_emplace(type, std::move(object)).second;
}

std::shared_ptr<void> App::state_erased(std::type_index type) const {
  std::lock_guard lock(core_->state_mutex);
  auto found = core_->state.find(type);
  return found == core_->state.end() ? nullptr : found->second;
}

Status App::run_on_main_thread(std::function<void()> task) const {
  if (core_->backend->on_main_thread()) {
    task();
    return {};
  }
  if (!core_->backend->post(std::move(task))) return fail("event loop is gone");
  return {};
}

bool App::on_main_thread() const { return core_->backend->on_main_thread(); }

void App::exit(int code) const {
  if (core_->backend->request_exit(code)) return;
  // Nobody is left to end the loop: end the process here, as the caller asked.
  end_process_now(code);
}

Notifications& App::notifications() const { return core_->backend->notifications(); }
Dialogs& App::dialogs() const { return core_->backend->dialogs(); }
Autostart& App::autostart() const { return core_->backend->autostart(); }
Runtime& App::runtime() const { return core_->runtime; }

Status App::start_process(const std::string& program, const std::vector<std::string>& args) const {
  return core_->backend->start_process(program, args);
}

int App::run(std::optional<std::chrono::milliseconds> task_grace) {
  std::shared_ptr<AppCore> core = core_;
  const int code = core->backend->run_loop([core] {
    SetupStep setup = std::exchange(core->setup, nullptr);
    if (!setup) return;
    App app(core);
    if (Status done = setup(app); !done) {
      fatal_stop(fmt::format("desktop shell setup failed: {}", done.error()));
    }
  });
  // Every task is asked to stop and joined before the caller (main) goes on. With a grace, one
  // held up in a call that ignores the request does not keep the process alive (an installer
  // waits for it to end): the process ends here. Lost is only what such a task had not done
  // yet; the files that must stay whole are replaced atomically.
  if (!task_grace) {
    core->runtime.shutdown();
  } else if (const std::size_t left = core->runtime.shutdown_within(*task_grace); left > 0) {
    shell_log(fmt::format("shutdown: {} task(s) still running after {} ms, ending the process",
                          left, task_grace->count()));
    end_process_now(code);
  }
  // Shared objects may hold application handles; dropping them here ends that cycle.
  std::unordered_map<std::type_index, std::shared_ptr<void>> dropped;
  {
    std::lock_guard lock(core->state_mutex);
    dropped.swap(core->state);
  }
  return code;
}

Builder::Builder(std::shared_ptr<Backend> backend) : backend_(std::move(backend)) {}

Builder& Builder::single_instance(SecondStartHandler on_second_start) {
  on_second_start_ = std::move(on_second_start);
  facilities_.push_back([handler = on_second_start_](App& app) {
    std::weak_ptr<AppCore> weak = app.core();
    // Weak: the backend keeps this callback, and the handle must not keep itself alive.
    auto deliver = [weak, handler](std::vector<std::string> args, std::string cwd) {
      std::shared_ptr<AppCore> core = weak.lock();
      if (!core || !handler) return;
      App target(core);
      // The backend calls this on the main thread; anything else is queued there.
      (void)target.run_on_main_thread(
          [target, handler, args = std::move(args), cwd = std::move(cwd)]() mutable {
            handler(target, std::move(args), std::move(cwd));
          });
    };
    return app.core()->backend->init_single_instance(app.identifier(), std::move(deliver));
  });
  return *this;
}

Builder& Builder::notifications() {
  facilities_.push_back([](App& app) { return app.core()->backend->init_notifications(); });
  return *this;
}

Builder& Builder::dialogs() {
  facilities_.push_back([](App& app) { return app.core()->backend->init_dialogs(); });
  return *this;
}

Builder& Builder::autostart() {
  facilities_.push_back([](App& app) { return app.core()->backend->init_autostart(); });
  return *this;
}

Builder& Builder::setup(SetupStep step) {
  setup_ = std::move(step);
  return *this;
}

Result<App> Builder::build(AppContext context) {
  if (!backend_) return fail("no desktop backend");
  auto core = std::make_shared<AppCore>(std::move(context), backend_);
  core->setup = std::move(setup_);  // the step owns its values; a builder builds once
  App app(core);
  for (const auto& init : facilities_) {
    if (Status done = init(app); !done) return fail(done.error());
  }
  backend_->attach(app);
  return app;
}

}  // namespace velto::shell
