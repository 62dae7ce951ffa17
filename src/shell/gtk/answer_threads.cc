#include "shell/gtk/answer_threads.h"

namespace velto::shell::gtk {

bool AnswerThreads::start(std::function<void()> answer) {
  // Under the lock, so that the thread's own join request cannot overtake its entry.
  std::lock_guard lock(mutex_);
  if (closed_) return false;
  const std::uint64_t id = next_id_++;
  threads_.emplace(id, std::thread([this, id, answer = std::move(answer)] {
                     answer();
                     // Not posted (loop over): join_all takes it.
                     post_([this, id] { join(id); });
                   }));
  return true;
}

void AnswerThreads::join(std::uint64_t id) {
  std::thread ended;
  {
    std::lock_guard lock(mutex_);
    auto it = threads_.find(id);
    if (it == threads_.end()) return;  // join_all has it
    ended = std::move(it->second);
    threads_.erase(it);
  }
  ended.join();  // it has run its answer: at most the last instructions remain
}

void AnswerThreads::join_all() {
  std::map<std::uint64_t, std::thread> running;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    running.swap(threads_);
  }
  for (auto& [id, thread] : running) thread.join();
}

std::size_t AnswerThreads::live() const {
  std::lock_guard lock(mutex_);
  return threads_.size();
}

}  // namespace velto::shell::gtk
