// The log's echo with standard error gone, made with POSIX descriptor calls (the Windows
// form is a test of the Win32 console writer).
#include <gtest/gtest.h>

#include <unistd.h>

#include "app/log.h"
#include "fixtures/profile.h"

namespace velto::testing {
namespace {

// A windowed program may have no standard error, or a pipe whose reader has gone.
TEST_F(ProfileTest, LogEchoWithoutAReaderIsDroppedAndTheFileLineStays) {
  const int saved = ::dup(STDERR_FILENO);
  ASSERT_GE(saved, 0);
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::close(fds[0]);
  ::dup2(fds[1], STDERR_FILENO);
  ::close(fds[1]);
  log_line("into a closed pipe");
  ::close(STDERR_FILENO);
  log_line("without standard error");
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  EXPECT_EQ(log_messages(),
            (std::vector<std::string>{"into a closed pipe", "without standard error"}));
}

}  // namespace
}  // namespace velto::testing
