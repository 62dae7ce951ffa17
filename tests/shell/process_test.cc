#include "shell/process.h"

#include <sys/wait.h>

#include <cerrno>

#include <gtest/gtest.h>

#include "fifo.h"
#include "fixtures/patience.h"

namespace velto::shell {
namespace {

constexpr auto kWait = test::kPatience;

TEST(SpawnDetached, StartsAProgramFromPathWithItsArgumentsVerbatim) {
  test::Fifo fifo("velto-spawn");
  // Texts a shell would expand or split must arrive untouched.
  ASSERT_TRUE(spawn_detached(
      "sh", {"-c", "printf '%s|' \"$@\" > \"$0\"", fifo.path(), "a b", "$HOME", "'q'", "x;y"}));
  EXPECT_EQ(fifo.read_all(kWait), "a b|$HOME|'q'|x;y|");
}

TEST(SpawnDetached, LeavesNoChildOfOursBehind) {
  test::Fifo fifo("velto-spawn-reap");
  ASSERT_TRUE(spawn_detached("sh", {"-c", "echo done > \"$0\"", fifo.path()}));
  EXPECT_EQ(fifo.read_all(kWait), "done\n");
  // The started program is not our child, and the intermediate is already reaped.
  int status = 0;
  EXPECT_EQ(::waitpid(-1, &status, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

TEST(SpawnDetached, GetsNullStreamsAndNoneOfOurDescriptors) {
  test::Fifo fifo("velto-spawn-streams");
  // $$ is the started shell itself; only the listing commands write to the pipe.
  ASSERT_TRUE(spawn_detached(
      "sh", {"-c", "(readlink /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2; ls /proc/$$/fd) > \"$0\"",
             fifo.path()}));
  EXPECT_EQ(fifo.read_all(kWait), "/dev/null\n/dev/null\n/dev/null\n0\n1\n2\n");
}

TEST(SpawnDetached, AMissingProgramIsAnError) {
  struct Case {
    std::string program;
    std::string error;
  };
  const Case cases[] = {
      {"velto-no-such-program", "No such file or directory"},
      {"/nonexistent/velto-program", "No such file or directory"},
      {"", "No such file or directory"},
      {"/proc/self/status", "Permission denied"},  // there, but not executable
  };
  for (const Case& c : cases) {
    Status started = spawn_detached(c.program, {});
    ASSERT_FALSE(started) << c.program;
    EXPECT_EQ(started.error(), c.error) << c.program;
  }
}

TEST(SpawnDetached, TrueStarts) { EXPECT_TRUE(spawn_detached("true", {})); }

}  // namespace
}  // namespace velto::shell
