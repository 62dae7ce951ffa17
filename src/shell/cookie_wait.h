#pragma once
// One cookie query: answered once on the main thread, awaited on the caller's, never for longer
// than a time limit: a web engine that never answers gives an error, not a hang. Backends keep
// the open waits so that the end of the loop can fail them at once.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/result.h"
#include "shell/types.h"

namespace velto::shell {

inline constexpr std::chrono::milliseconds COOKIE_QUERY_TIMEOUT{10000};

struct CookieWait {
  explicit CookieWait(std::chrono::milliseconds limit = COOKIE_QUERY_TIMEOUT) : timeout(limit) {}

  // The first answer counts; later ones are dropped.
  void answer(Result<std::vector<Cookie>> result);
  // Blocks until the answer, at most `timeout` from now.
  Result<std::vector<Cookie>> wait();
  bool answered();
  // The answer, or the time-limit error when there is none (yet).
  Result<std::vector<Cookie>> outcome();

  const std::chrono::milliseconds timeout;
  std::mutex mutex;
  std::condition_variable changed;
  std::optional<Result<std::vector<Cookie>>> result;
};

// The queries that threads other than the main one are waiting on.
class CookieWaits {
 public:
  // Blocks the calling thread: `post` carries `start` to the main thread, where it begins the
  // query with the wait it is given. Fails at once when the post is refused, when the loop
  // ends first (fail_all), and after `timeout` without an answer.
  Result<std::vector<Cookie>> await(const std::function<bool(std::function<void()>)>& post,
                                    std::function<void(const std::shared_ptr<CookieWait>&)> start,
                                    std::chrono::milliseconds timeout = COOKIE_QUERY_TIMEOUT);
  // At loop end: every open wait gets this error.
  void fail_all(const std::string& why);

 private:
  std::mutex mutex_;
  std::set<std::shared_ptr<CookieWait>> waits_;
};

}  // namespace velto::shell
