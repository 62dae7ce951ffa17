#include <condition_variable>
#include <memory>
#include <mutex>
#include <utility>

#include "shell/headless/state.h"

namespace velto::shell::headless {
namespace {

// How long a driver event may take to be handled before the driver gives up on it.
constexpr std::chrono::seconds kEventBound{30};

}  // namespace

bool EventLoop::wake() {
  {
    std::lock_guard lock(mutex_);
    woken_ = true;
  }
  changed_.notify_all();
  return true;
}

void EventLoop::stop() {
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
  }
  changed_.notify_all();
}

void EventLoop::run_native(const std::function<bool()>& first_event) {
  const bool go_on = first_event();
  std::unique_lock lock(mutex_);
  ready_ = true;
  changed_.notify_all();
  while (go_on) {
    changed_.wait(lock, [&] { return stopped_ || woken_; });
    if (stopped_) break;
    woken_ = false;
    lock.unlock();
    run_tasks();
    lock.lock();
  }
}

void EventLoop::mark_finished(int code) {
  {
    std::lock_guard lock(mutex_);
    finished_ = code;
  }
  changed_.notify_all();
}

bool EventLoop::wait_ready(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return ready_; });
}

std::optional<int> EventLoop::wait_finished(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, timeout, [&] { return finished_.has_value(); });
  return finished_;
}

bool run_on_loop(State& state, std::function<void()> task) {
  if (state.loop.on_main_thread()) {
    task();
    return true;
  }
  // The caller's task may refer to the caller's stack: once the caller has given up on it,
  // it must never run.
  struct Handoff {
    std::mutex mutex;
    std::condition_variable changed;
    bool started = false;
    bool done = false;
    bool dropped = false;  // the loop let go of the task without running it
    bool abandoned = false;
  };
  struct DropNotice {
    std::shared_ptr<Handoff> handoff;
    ~DropNotice() {
      std::lock_guard lock(handoff->mutex);
      handoff->dropped = true;
      handoff->changed.notify_all();
    }
  };
  auto handoff = std::make_shared<Handoff>();
  std::shared_ptr<DropNotice> notice(new DropNotice{handoff});
  if (!state.loop.post([task = std::move(task), handoff, notice = std::move(notice)] {
        {
          std::lock_guard lock(handoff->mutex);
          if (handoff->abandoned) return;
          handoff->started = true;
        }
        task();
        std::lock_guard lock(handoff->mutex);
        handoff->done = true;
        handoff->changed.notify_all();
      })) {
    return false;
  }
  std::unique_lock lock(handoff->mutex);
  handoff->changed.wait_for(lock, kEventBound,
                            [&] { return handoff->started || handoff->dropped; });
  if (!handoff->started) {
    handoff->abandoned = true;
    return false;
  }
  // Started: the task may be using the caller's stack right now, so wait for its end.
  handoff->changed.wait(lock, [&] { return handoff->done; });
  return true;
}

Status State::check(Op op) const {
  std::lock_guard lock(mutex);
  auto found = failures.find(op);
  if (found == failures.end()) return {};
  return fail(found->second);
}

std::optional<App> State::app_handle() const {
  std::lock_guard lock(mutex);
  if (auto core = app.lock()) return App(core);
  return std::nullopt;
}

void State::tear_down() {
  std::vector<std::function<void(const WindowEvent&)>> window_handlers;
  std::vector<TraySpec> tray_specs;
  std::vector<DialogRecord> open_dialogs;
  std::function<void(std::vector<std::string>, std::string)> second;
  {
    std::lock_guard lock(mutex);
    for (auto& [label, record] : windows) window_handlers.push_back(std::move(record.handler));
    for (auto& [id, record] : trays) {
      TraySpec kept;
      kept.id = record.spec.id;
      kept.icon = record.spec.icon;
      kept.tooltip = record.spec.tooltip;
      kept.menu = record.spec.menu;
      kept.menu_on_left_click = record.spec.menu_on_left_click;
      tray_specs.push_back(std::exchange(record.spec, std::move(kept)));
    }
    open_dialogs.swap(dialogs);
    second.swap(second_start);
  }
  // Destroyed here, outside the lock: the closures may release the last App handle.
}

}  // namespace velto::shell::headless
