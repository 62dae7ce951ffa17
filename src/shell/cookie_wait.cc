/*
 * Carries one cookie answer from the main thread to a blocked caller; CookieWaits keeps the open
 * waits in a set so fail_all can answer them all at loop end.
 */
#include "shell/cookie_wait.h"

#include <fmt/format.h>

namespace velto::shell {

void CookieWait::answer(Result<std::vector<Cookie>> value) {
  std::lock_guard lock(mutex);
  if (result) return;
  result = std::move(value);
  changed.notify_all();
}

Result<std::vector<Cookie>> CookieWait::wait() {
  {
    std::unique_lock lock(mutex);
    // The predicate also covers an answer that arrived before the wait began.
    changed.wait_for(lock, timeout, [this] { return result.has_value(); });
  }
  return outcome();
}

Result<std::vector<Cookie>> CookieWait::outcome() {
  std::lock_guard lock(mutex);
  if (result) return *result;
  // A 10000 ms limit reads "no answer within 10 s".
  return fail(fmt::format("cookie query: no answer within {:g} s",
                          static_cast<double>(timeout.count()) / 1000));
}

bool CookieWait::answered() {
  std::lock_guard lock(mutex);
  return result.has_value();
}

Result<std::vector<Cookie>> CookieWaits::await(
    const std::function<bool(std::function<void()>)>& post,
    std::function<void(const std::shared_ptr<CookieWait>&)> start,
    std::chrono::milliseconds timeout) {
  auto wait = std::make_shared<CookieWait>(timeout);
  {
    std::lock_guard lock(mutex_);
    waits_.insert(wait);
  }
  // A refused post never runs start; answering here spares the caller the full time limit.
  if (!post([wait, start = std::move(start)] { start(wait); })) {
    wait->answer(fail("event loop has ended"));
  }
  Result<std::vector<Cookie>> result = wait->wait();
  std::lock_guard lock(mutex_);
  waits_.erase(wait);
  return result;
}

void CookieWaits::fail_all(const std::string& why) {
  // Copied so that answer runs without mutex_ held.
  std::set<std::shared_ptr<CookieWait>> waits;
  {
    std::lock_guard lock(mutex_);
    waits = waits_;
  }
  for (const auto& wait : waits) wait->answer(fail(why));
}

}  // namespace velto::shell
