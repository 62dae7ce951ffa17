#pragma once
// The async runtime: detached tasks on a worker pool, stop-aware sleeps and a one-permit wake
// signal. Every task receives a stop token; at shutdown every task is asked to stop and its
// worker joined. Tasks must therefore end on a stop request: every wait they make is stop-aware
// or bounded. A call that ignores the request (a blocking system query) may still hold a task
// up; the program's end waits for that only up to a grace (shutdown_within).
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>

namespace velto::shell {

class Runtime {
 public:
  using Task = std::function<void(std::stop_token)>;

  Runtime();
  ~Runtime();  // shutdown()
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Runs the task on a worker; long-running tasks never starve others. Ignored after shutdown.
  void spawn(Task task);
  // Requests stop of every task and joins every worker; queued tasks that have not started
  // are dropped. Called from one of the pool's own tasks, it joins all but that task's worker,
  // which ends as soon as the task returns.
  void shutdown();
  // The same, but waits at most `grace` for the workers: those that have not ended by then are
  // left running (detached) and counted in the result, 0 when every worker was joined.
  [[nodiscard]] std::size_t shutdown_within(std::chrono::milliseconds grace);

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
