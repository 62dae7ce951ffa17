// The log's echo with standard error gone, made with POSIX descriptor calls (the Windows
// form is a test of the Win32 console writer).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <future>

#include "app/log.h"
#include "fixtures/non_regular_files.h"
#include "fixtures/profile.h"

namespace velto::test {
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

// Callers rely on a log line returning in every case: a FIFO where the log file belongs (with
// nobody reading it) drops the line instead of holding the caller up.
TEST_F(ProfileTest, LogLineIntoAFifoReturnsAndIsDropped) {
  ASSERT_TRUE(test::make_fifo(log_path()));
  auto logged = std::async(std::launch::async, [] { log_line("into a fifo"); });
  if (logged.wait_for(kWait) != std::future_status::ready) {
    ADD_FAILURE() << "log_line waited";
    const int reader = ::open(log_path().c_str(), O_RDONLY | O_NONBLOCK);
    logged.wait();
    ::close(reader);
  }
}

}  // namespace
}  // namespace velto::test
