// Dialog answer threads: each is joined as soon as it has ended, not only at the loop's end.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>

#include "shell/gtk/answer_threads.h"

namespace velto::shell::gtk {
namespace {

using namespace std::chrono_literals;

constexpr auto WAIT = 30s;

// Plays the event loop: queued tasks run when the test says so.
class Loop {
 public:
  bool post(std::function<void()> task) {
    std::lock_guard lock(mutex_);
    if (!open_) return false;
    tasks_.push_back(std::move(task));
    changed_.notify_all();
    return true;
  }
  // Waits for the next queued task and runs it; false when none came.
  bool run_next() {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, WAIT, [&] { return !tasks_.empty(); })) return false;
    auto task = std::move(tasks_.front());
    tasks_.pop_front();
    lock.unlock();
    task();
    return true;
  }
  void end() {
    std::lock_guard lock(mutex_);
    open_ = false;
    tasks_.clear();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> tasks_;
  bool open_ = true;
};

TEST(AnswerThreads, EachIsJoinedOnTheLoopOnceItHasEnded) {
  Loop loop;
  AnswerThreads threads([&](std::function<void()> task) { return loop.post(std::move(task)); });
  for (int round = 0; round < 3; ++round) {
    std::promise<std::thread::id> ran_on;
    ASSERT_TRUE(threads.start([&] { ran_on.set_value(std::this_thread::get_id()); }));
    EXPECT_NE(ran_on.get_future().get(), std::this_thread::get_id());
    ASSERT_TRUE(loop.run_next());  // the ended thread's join request
    EXPECT_EQ(threads.live(), 0U) << "round " << round;
  }
}

TEST(AnswerThreads, AtTheEndRunningAnswersAreWaitedForAndNewOnesRefused) {
  Loop loop;
  AnswerThreads threads([&](std::function<void()> task) { return loop.post(std::move(task)); });
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  bool finished = false;
  ASSERT_TRUE(threads.start([&] {
    released.wait();
    finished = true;
  }));
  loop.end();
  auto joined = std::async(std::launch::async, [&] { threads.join_all(); });
  EXPECT_EQ(joined.wait_for(100ms), std::future_status::timeout);  // still answering
  release.set_value();
  ASSERT_EQ(joined.wait_for(WAIT), std::future_status::ready);
  EXPECT_TRUE(finished);
  EXPECT_EQ(threads.live(), 0U);
  EXPECT_FALSE(threads.start([] {}));
}

}  // namespace
}  // namespace velto::shell::gtk
