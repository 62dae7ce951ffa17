/*
 * Implements a tray icon that keeps no menu of its own. It looks up its TrayRecord by id in State
 * each time, so menu changes land in the record that the driver reads.
 */
#include "shell/headless/state.h"

namespace velto::shell::headless {
namespace {

class HeadlessTrayIcon : public TrayIcon {
 public:
  HeadlessTrayIcon(std::weak_ptr<State> state, std::string id)
      : state_(std::move(state)), id_(std::move(id)) {}

  const std::string& id() const override { return id_; }

  Status set_menu(MenuRef menu) override {
    std::shared_ptr<State> state = state_.lock();
    if (!state) return fail("tray icon " + id_ + " is gone");
    // An injected SetMenu failure leaves the current menu in place.
    if (Status allowed = state->check(Op::SetMenu); !allowed) return allowed;
    std::lock_guard lock(state->mutex);
    auto found = state->trays.find(id_);
    if (found == state->trays.end()) return fail("tray icon " + id_ + " is gone");
    found->second.spec.menu = std::move(menu);
    state->touch_locked();
    return {};
  }

  MenuRef menu() const override {
    std::shared_ptr<State> state = state_.lock();
    if (!state) return nullptr;
    std::lock_guard lock(state->mutex);
    auto found = state->trays.find(id_);
    // Null when State or the record is gone.
    return found == state->trays.end() ? nullptr : found->second.spec.menu;
  }

 private:
  std::weak_ptr<State> state_;
  const std::string id_;
};

}  // namespace

TrayIconRef make_tray_icon(const std::shared_ptr<State>& state, const std::string& id) {
  return std::make_shared<HeadlessTrayIcon>(state, id);
}

}  // namespace velto::shell::headless
