#pragma once
// One cookie query: answered once on the main thread, awaited on the caller's. Backends keep
// the open waits so that the end of the loop can fail them instead of leaving callers blocked.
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

struct CookieWait {
  // The first answer counts; later ones are dropped.
  void answer(Result<std::vector<Cookie>> result);
  Result<std::vector<Cookie>> wait();
  bool answered();

  std::mutex mutex;
  std::condition_variable changed;
  std::optional<Result<std::vector<Cookie>>> result;
};

// The queries that threads other than the main one are waiting on.
class CookieWaits {
 public:
  // Blocks the calling thread: `post` carries `start` to the main thread, where it begins the
  // query with the wait it is given. Fails at once when the post is refused, and when the
  // loop ends first (fail_all).
  Result<std::vector<Cookie>> await(const std::function<bool(std::function<void()>)>& post,
                                    std::function<void(const std::shared_ptr<CookieWait>&)> start);
  // At loop end: every open wait gets this error.
  void fail_all(const std::string& why);

 private:
  std::mutex mutex_;
  std::set<std::shared_ptr<CookieWait>> waits_;
};

}  // namespace velto::shell
