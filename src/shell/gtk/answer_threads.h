#pragma once
// Threads that each run one dialog answer and are joined as soon as they end: the ending thread
// asks the loop to join it; what is still running when the loop is over is joined by join_all.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace velto::shell::gtk {

class AnswerThreads {
 public:
  // Queues a task for another thread (the loop's); false when nothing runs queued tasks any more.
  using Post = std::function<bool(std::function<void()>)>;

  explicit AnswerThreads(Post post) : post_(std::move(post)) {}
  ~AnswerThreads() { join_all(); }
  AnswerThreads(const AnswerThreads&) = delete;
  AnswerThreads& operator=(const AnswerThreads&) = delete;

  // Runs `answer` on a thread of its own; false (and nothing runs) once join_all has begun.
  bool start(std::function<void()> answer);
  // Waits for every answer still running; later starts are refused.
  void join_all();
  // Threads started and not yet joined.
  std::size_t live() const;

 private:
  void join(std::uint64_t id);

  Post post_;
  mutable std::mutex mutex_;
  std::map<std::uint64_t, std::thread> threads_;
  std::uint64_t next_id_ = 0;
  bool closed_ = false;
};

}  // namespace velto::shell::gtk
