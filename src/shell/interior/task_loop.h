#pragma once
// The main-thread loop every backend runs: tasks that any thread may post, the set-up event that
// runs before any of them, the exit code, and the loop's end, after which nothing is accepted.
// A backend adds only its native side: how the loop thread is woken to run the tasks, how its
// native loop is stopped, and that loop itself.
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace velto::shell {

class TaskLoop {
 public:
  // Until run() starts, `owner` counts as the loop's thread: a desktop backend is made and set
  // up on the thread that then runs it. By default no thread does.
  explicit TaskLoop(std::thread::id owner = {}) : thread_(owner) {}
  virtual ~TaskLoop() = default;
  TaskLoop(const TaskLoop&) = delete;
  TaskLoop& operator=(const TaskLoop&) = delete;

  // Runs `first` once before any task, then the native loop until request_exit; a request
  // made before `first` returns ends the loop right after it. Then no post is accepted, the
  // tasks still queued are dropped unrun and `at_end` runs on this thread. Returns the exit
  // code, or -1 when the loop has run before.
  int run(const std::function<void()>& first, const std::function<void()>& at_end = {});
  // Queues a task; false once the loop has ended (the task is dropped then).
  bool post(std::function<void()> task);
  // The first code given counts. False once the loop has ended.
  bool request_exit(int code);
  // The thread that runs, or ran, the loop.
  bool on_loop_thread() const;
  // That thread while the loop has not ended: afterwards main-thread work fails instead of
  // running inline.
  bool on_main_thread() const;
  bool ended() const;

 protected:
  // wake() and stop() are called with the loop's lock held, and only from the end of the
  // first event to the end of the loop: they signal the loop thread and return.
  // Has run_tasks() called on the loop thread soon; false when the signal could not be sent
  // (the next post tries again).
  virtual bool wake() = 0;
  // Has run_native() return soon.
  virtual void stop() = 0;
  // The native loop, on the loop thread. It calls `first_event` before anything else, returns
  // at once when that gives false, and otherwise dispatches until stop().
  virtual void run_native(const std::function<bool()>& first_event) = 0;
  // On the loop thread after `at_end`: what the native side still has to let go of.
  virtual void close_native() {}

  // Runs the tasks queued when it is called, in order, until an exit is requested. On the
  // loop thread, from the native loop once woken; nothing runs before the first event has
  // finished (a modal loop inside it must not run tasks early) or after the loop's end.
  void run_tasks();

 private:
  enum class Phase { NotStarted, Running, Ended };
  bool first_event(const std::function<void()>& first);
  void wake_locked();

  mutable std::mutex mutex_;
  std::deque<std::function<void()>> queue_;
  Phase phase_ = Phase::NotStarted;
  std::thread::id thread_;
  bool first_done_ = false;
  bool wake_pending_ = false;  // one wake-up at a time: a native queue never fills with them
  std::optional<int> exit_code_;
};

}  // namespace velto::shell
