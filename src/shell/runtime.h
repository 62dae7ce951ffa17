#pragma once
// The async runtime: detached tasks on a worker pool, stop-aware sleeps and a one-permit wake
// signal. Every task receives a stop token; at shutdown every task is asked to stop and
// joined within a bound, so no thread outlives main.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>

namespace velto::shell {

class Runtime {
 public:
  using Task = std::function<void(std::stop_token)>;

  Runtime();
  ~Runtime();  // shutdown() with the default bound
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Runs the task on a worker; long-running tasks never starve others. Ignored after shutdown.
  void spawn(Task task);
  // Requests stop of every task and joins them; queued tasks that have not started are
  // dropped. Gives false when some task did not end within the bound: its worker is then let
  // go (it ends with the process) rather than holding up exit.
  bool shutdown(std::chrono::milliseconds bound = std::chrono::seconds(5));

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;  // shared with the workers
};

// Waits `duration`; false when a stop was requested first (returns promptly then).
bool sleep_for(std::stop_token stop, std::chrono::milliseconds duration);

// At most one stored permit: a notify while nobody waits stores one, further notifies add
// nothing, the next wait consumes it at once.
class WakeSignal {
 public:
  enum class Wake { Notified, TimedOut, Stopped };
  void notify_one();
  Wake wait_for(std::stop_token stop, std::chrono::milliseconds timeout);
  void reset();  // drops a stored permit (tests)

 private:
  std::mutex mutex_;
  std::condition_variable_any cv_;
  bool permit_ = false;
};

}  // namespace velto::shell
