#include <future>
#include <utility>

#include "shell/headless/state.h"

namespace velto::shell::headless {
namespace {

// How long a driver event may take to be handled before the driver gives up on it.
constexpr std::chrono::seconds kEventBound{30};

}  // namespace

int EventLoop::run(const std::function<void()>& first) {
  {
    std::lock_guard lock(mutex_);
    if (phase_ != Phase::NotStarted) return -1;
    phase_ = Phase::Running;
    thread_ = std::this_thread::get_id();
  }
  first();
  std::unique_lock lock(mutex_);
  ready_ = true;
  changed_.notify_all();
  while (true) {
    changed_.wait(lock, [&] { return exit_requested_ || !queue_.empty(); });
    if (exit_requested_) break;
    std::function<void()> task = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    task();
    task = nullptr;
    lock.lock();
  }
  phase_ = Phase::Ended;
  const int code = *exit_requested_;
  std::deque<std::function<void()>> dropped;
  dropped.swap(queue_);
  changed_.notify_all();
  lock.unlock();
  // Dropping a task breaks whatever promise it carried, so nobody waits for it forever.
  dropped.clear();
  return code;
}

bool EventLoop::post(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    if (phase_ == Phase::Ended) return false;
    queue_.push_back(std::move(task));
  }
  changed_.notify_all();
  return true;
}

bool EventLoop::request_exit(int code) {
  {
    std::lock_guard lock(mutex_);
    if (phase_ == Phase::Ended) return false;
    if (!exit_requested_) exit_requested_ = code;
  }
  changed_.notify_all();
  return true;
}

bool EventLoop::on_loop_thread() const {
  std::lock_guard lock(mutex_);
  return phase_ == Phase::Running && thread_ == std::this_thread::get_id();
}

bool EventLoop::ended() const {
  std::lock_guard lock(mutex_);
  return phase_ == Phase::Ended;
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
  if (state.loop.on_loop_thread()) {
    task();
    return true;
  }
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> handled = done->get_future();
  if (!state.loop.post([task = std::move(task), done = std::move(done)] {
        task();
        done->set_value();
      })) {
    return false;
  }
  if (handled.wait_for(kEventBound) != std::future_status::ready) return false;
  try {
    handled.get();
    return true;
  } catch (const std::future_error&) {
    return false;  // dropped: the loop ended first
  }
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
