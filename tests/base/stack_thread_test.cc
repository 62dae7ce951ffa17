/*
 * Tests run_on_stack_thread, which runs a body on a new thread with a requested stack size and
 * returns a Status only after the body has finished. If the thread cannot start, the Status
 * carries non-empty system text and the body never runs.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <thread>

#include "base/stack_thread.h"
#include "fixtures/thread_stack.h"

namespace velto {
namespace {

TEST(StackThreadTest, RunsTheBodyOnItsOwnThreadWithTheStackAskedForAndWaits) {
  constexpr std::size_t kStack = 8 * 1024 * 1024;
  std::thread::id ran_on;
  std::size_t stack = 0;
  // The lambda writes locals by reference, and the test reads them only after the call returns.
  const Status done = run_on_stack_thread(kStack, [&] {
    ran_on = std::this_thread::get_id();
    stack = test::current_thread_stack_size();
  });
  ASSERT_TRUE(done) << done.error();
  // Set before the call returned: the caller waited for the body.
  EXPECT_NE(ran_on, std::thread::id());
  EXPECT_NE(ran_on, std::this_thread::get_id());
  // GE rather than EQ, because the stack measured on the thread may be larger than the size asked
  // for.
  EXPECT_GE(stack, kStack);
}

TEST(StackThreadTest, AThreadThatCannotStartGivesTheSystemTextAndRunsNothing) {
  bool ran = false;
  // A one-byte stack is a size the thread cannot start with.
  const Status done = run_on_stack_thread(1, [&] { ran = true; });
  ASSERT_FALSE(done);
  EXPECT_FALSE(done.error().empty());
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace velto
