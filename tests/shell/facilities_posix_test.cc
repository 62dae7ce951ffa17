// A real process start through the headless backend, watched through a FIFO by a POSIX shell
// (Windows process starts are tests of the Win32 process file).
#include <gtest/gtest.h>

#include "fifo.h"
#include "fixtures/running_app.h"

namespace velto::shell {
namespace {

using test::kWait;
using test::RunningApp;

TEST(ProcessStart, CanReallyStartTheProgram) {
  RunningApp running;
  running.driver().set_real_process_start(true);
  test::Fifo fifo("velto-shell-start");
  ASSERT_TRUE(running.app->start_process("sh", {"-c", "echo started > \"$0\"", fifo.path()}));
  EXPECT_EQ(fifo.read_all(kWait), "started\n");
  EXPECT_EQ(running.app->start_process("velto-no-such-program", {}).error(),
            "No such file or directory");
  EXPECT_EQ(running.driver().processes().size(), 1u);
}

}  // namespace
}  // namespace velto::shell
