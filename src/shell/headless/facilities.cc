/*
 * Provides the headless notification, dialog and autostart facilities. Each holds a weak reference
 * to State, so it fails or does nothing once State is gone. Each first consults State::check for
 * its Op. It then records the outcome in State under the mutex and bumps the version, which wakes
 * driver waits.
 */
#include "shell/headless/state.h"

namespace velto::shell::headless {
namespace {

class HeadlessNotifications : public Notifications {
 public:
  explicit HeadlessNotifications(std::weak_ptr<State> state) : state_(std::move(state)) {}

  Status show(const std::string& title, const std::string& body) override {
    std::shared_ptr<State> state = state_.lock();
    if (!state) return fail("notifications are gone");
    // An injected Notification failure returns before anything is recorded.
    if (Status allowed = state->check(Op::Notification); !allowed) return allowed;
    std::lock_guard lock(state->mutex);
    state->notifications.push_back({title, body});
    state->touch_locked();
    return {};
  }

 private:
  std::weak_ptr<State> state_;
};

// The dialog opens on the main thread; the driver answers it (see Driver::answer_dialog).
// A dialog that cannot be shown is answered NotShown, on a waiter thread as any answer.
class HeadlessDialogs : public Dialogs {
 public:
  explicit HeadlessDialogs(std::weak_ptr<State> state) : state_(std::move(state)) {}

  void show_message(MessageDialogSpec spec, std::function<void(DialogAnswer)> on_answer) override {
    std::shared_ptr<State> state = state_.lock();
    // With State gone the callback is dropped unanswered.
    if (!state) return;
    // The task holds only the weak reference, so a posted dialog does not keep State alive.
    auto open = [weak = state_, spec = std::move(spec), on_answer = std::move(on_answer)] {
      std::shared_ptr<State> state = weak.lock();
      if (!state) return;
      // An injected Dialog failure opens no dialog and answers NotShown with empty text.
      if (!state->check(Op::Dialog)) {
        if (!on_answer) return;
        std::thread waiter([on_answer] { on_answer({DialogAnswer::Kind::NotShown, ""}); });
        waiter.join();
        return;
      }
      std::lock_guard lock(state->mutex);
      // Ids start at 1 and rise with each dialog opened; Driver::answer_dialog finds the record by
      // this id.
      state->dialogs.push_back({state->next_dialog_id++, spec, on_answer});
      state->touch_locked();
    };
    // Off the main thread the dialog is posted, so it opens later on the loop's thread.
    if (state->loop.on_main_thread()) {
      open();
    } else {
      state->loop.post(std::move(open));
    }
  }

 private:
  std::weak_ptr<State> state_;
};

class HeadlessAutostart : public Autostart {
 public:
  explicit HeadlessAutostart(std::weak_ptr<State> state) : state_(std::move(state)) {}

  // Enable and disable go through separate Ops, so either can be made to fail on its own.
  Status enable() override { return set(Op::AutostartEnable, true); }
  Status disable() override { return set(Op::AutostartDisable, false); }
  Result<bool> is_enabled() override {
    std::shared_ptr<State> state = state_.lock();
    if (!state) return fail("autostart is gone");
    // The Status error is rewrapped as a Result failure.
    if (Status allowed = state->check(Op::AutostartIsEnabled); !allowed) {
      return fail(allowed.error());
    }
    std::lock_guard lock(state->mutex);
    return state->autostart;
  }

 private:
  Status set(Op op, bool enabled) {
    std::shared_ptr<State> state = state_.lock();
    if (!state) return fail("autostart is gone");
    if (Status allowed = state->check(op); !allowed) return allowed;
    std::lock_guard lock(state->mutex);
    state->autostart = enabled;
    state->touch_locked();
    return {};
  }

  std::weak_ptr<State> state_;
};

}  // namespace

std::unique_ptr<Notifications> make_notifications(const std::shared_ptr<State>& state) {
  return std::make_unique<HeadlessNotifications>(state);
}
std::unique_ptr<Dialogs> make_dialogs(const std::shared_ptr<State>& state) {
  return std::make_unique<HeadlessDialogs>(state);
}
std::unique_ptr<Autostart> make_autostart(const std::shared_ptr<State>& state) {
  return std::make_unique<HeadlessAutostart>(state);
}

}  // namespace velto::shell::headless
