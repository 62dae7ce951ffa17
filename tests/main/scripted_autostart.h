/*
 * Lets setup tests control the first-run autostart check and see what set-up asked the backend
 * for. Every call goes to the inner backend except is_enabled, which drains a scripted queue
 * first. The four init methods and build_webview_window also record what they were given. A single
 * mutex guards the queue and both records, and the getters return copies, so a test thread can
 * read them while the loop thread keeps calling in.
 */
#pragma once
// A backend that forwards to another but answers `is_enabled` from a script first, and keeps
// the settings of every window it was asked to build and the order of the facilities'
// initialisation.
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "shell/interior/backend.h"

namespace velto::test {

// Autostart is inherited privately, and autostart() returns this object, so set-up's autostart
// calls all land here.
class ScriptedAutostartBackend final : public shell::Backend, shell::Autostart {
 public:
  explicit ScriptedAutostartBackend(std::shared_ptr<shell::Backend> inner)
      : inner_(std::move(inner)) {}

  // The next answers of is_enabled, in order; the real facility answers afterwards.
  void script(std::deque<Result<bool>> answers) {
    // Replaces any answers still queued rather than appending to them.
    std::lock_guard lock(mutex_);
    answers_ = std::move(answers);
  }

  // Returns a copy taken under the lock, so later builds do not change what the caller holds.
  std::vector<shell::WebviewWindowSpec> window_specs() {
    std::lock_guard lock(mutex_);
    return window_specs_;
  }
  std::vector<std::string> facility_inits() {
    std::lock_guard lock(mutex_);
    return inits_;
  }

  // enable and disable are not scripted, so a scripted is_enabled answer can differ from what the
  // inner facility actually has set.
  Status enable() override { return inner_->autostart().enable(); }
  Status disable() override { return inner_->autostart().disable(); }
  Result<bool> is_enabled() override {
    {
      std::lock_guard lock(mutex_);
      // For example, with the answers true and then an error queued, the first call gives true,
      // the second gives the error, and the third asks the inner facility.
      if (!answers_.empty()) {
        Result<bool> next = answers_.front();
        answers_.pop_front();
        return next;
      }
    }
    // The lock is released before forwarding, so the inner call never runs while mutex_ is held.
    return inner_->autostart().is_enabled();
  }
  shell::Autostart& autostart() override { return *this; }

  Status init_single_instance(
      const std::string& identifier,
      std::function<void(std::vector<std::string>, std::string)> cb) override {
    // The facility is recorded before forwarding, so it appears in the order even when its
    // initialisation fails.
    record_init("single instance");
    return inner_->init_single_instance(identifier, std::move(cb));
  }
  Status init_notifications() override {
    record_init("notifications");
    return inner_->init_notifications();
  }
  Status init_dialogs() override {
    record_init("dialogs");
    return inner_->init_dialogs();
  }
  Status init_autostart() override {
    record_init("autostart");
    return inner_->init_autostart();
  }
  void attach(const shell::App& app) override { inner_->attach(app); }
  int run_loop(std::function<void()> first_event) override {
    return inner_->run_loop(std::move(first_event));
  }
  bool on_main_thread() const override { return inner_->on_main_thread(); }
  bool post(std::function<void()> task) override { return inner_->post(std::move(task)); }
  bool request_exit(int code) override { return inner_->request_exit(code); }
  Result<shell::WebviewWindow> build_webview_window(const shell::WebviewWindowSpec& s) override {
    {
      std::lock_guard lock(mutex_);
      // The spec is stored before the build is attempted, so window_specs also lists builds that
      // fail.
      window_specs_.push_back(s);
    }
    return inner_->build_webview_window(s);
  }
  std::optional<shell::WebViewRef> webview_by_label(std::string_view label) override {
    return inner_->webview_by_label(label);
  }
  Result<shell::MenuItemRef> make_menu_item(shell::MenuItemKind kind, const std::string& id,
                                            const std::string& text, bool enabled,
                                            bool checked) override {
    return inner_->make_menu_item(kind, id, text, enabled, checked);
  }
  Result<shell::MenuRef> make_menu() override { return inner_->make_menu(); }
  Result<shell::TrayIconRef> build_tray(shell::TraySpec spec) override {
    return inner_->build_tray(std::move(spec));
  }
  std::optional<shell::TrayIconRef> tray_by_id(std::string_view id) override {
    return inner_->tray_by_id(id);
  }
  shell::Notifications& notifications() override { return inner_->notifications(); }
  shell::Dialogs& dialogs() override { return inner_->dialogs(); }
  Status start_process(const std::string& program, const std::vector<std::string>& args) override {
    return inner_->start_process(program, args);
  }

 private:
  // Each name is copied into a std::string when it is recorded.
  void record_init(const char* facility) {
    std::lock_guard lock(mutex_);
    inits_.push_back(facility);
  }

  // Shared ownership keeps the wrapped backend alive for as long as this recorder forwards to it.
  std::shared_ptr<shell::Backend> inner_;
  std::mutex mutex_;
  std::deque<Result<bool>> answers_;
  std::vector<shell::WebviewWindowSpec> window_specs_;
  std::vector<std::string> inits_;
};

}  // namespace velto::test
