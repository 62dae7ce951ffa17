#pragma once
// A desktop backend's windows by label, read from any thread. Each entry holds the window's
// core; a core that leaves the registry is released outside the lock, since its end may call
// back into the backend.
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

namespace velto::shell {

template <class Core>
class WindowRegistry {
 public:
  using Map = std::map<std::string, std::shared_ptr<Core>, std::less<>>;

  bool contains(std::string_view label) const {
    std::lock_guard lock(mutex_);
    return windows_.contains(label);
  }
  void add(const std::string& label, std::shared_ptr<Core> core) {
    std::lock_guard lock(mutex_);
    windows_[label] = std::move(core);
  }
  // Null when no window has the label.
  std::shared_ptr<Core> find(std::string_view label) const {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : it->second;
  }
  void forget(std::string_view label) {
    std::shared_ptr<Core> core;  // released after the lock
    std::lock_guard lock(mutex_);
    auto it = windows_.find(label);
    if (it == windows_.end()) return;
    core = std::move(it->second);
    windows_.erase(it);
  }
  // The windows as they are now, for work that must not hold the lock (tearing them down).
  Map snapshot() const {
    std::lock_guard lock(mutex_);
    return windows_;
  }
  void clear() {
    Map windows;  // released after the lock
    std::lock_guard lock(mutex_);
    windows.swap(windows_);
  }

 private:
  mutable std::mutex mutex_;
  Map windows_;
};

}  // namespace velto::shell
