// The main thread's cookie wait turns the loop that brings the answer, and gives up with an
// error once the time limit has passed.
#include <gtest/gtest.h>

#include <chrono>

#include <glib.h>

#include "shell/gtk/loop_wait.h"

namespace velto::shell::gtk {
namespace {

using namespace std::chrono_literals;

TEST(LoopWait, TheAnswerTheLoopBringsOrTheTimeLimitError) {
  for (const bool answered : {true, false}) {
    SCOPED_TRACE(answered ? "answered" : "never answered");
    // Answered: a limit no slow machine reaches; never answered: one that must pass.
    CookieWait wait(answered ? std::chrono::milliseconds(60s) : std::chrono::milliseconds(200ms));
    if (answered) {
      g_idle_add(
          [](gpointer data) {
            static_cast<CookieWait*>(data)->answer(std::vector<Cookie>{{"session", "s1"}});
            return G_SOURCE_REMOVE;
          },
          &wait);
    }
    Result<std::vector<Cookie>> got = wait_turning_loop(wait);
    if (answered) {
      ASSERT_TRUE(got.has_value()) << got.error();
      ASSERT_EQ(got->size(), 1U);
      EXPECT_EQ((*got)[0].value, "s1");
    } else {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error(), "cookie query: no answer within 0.2 s");
    }
  }
}

}  // namespace
}  // namespace velto::shell::gtk
