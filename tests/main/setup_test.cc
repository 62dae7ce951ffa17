#include <gtest/gtest.h>

#include "main_harness.h"

namespace velto::testing {
namespace {

namespace fs = std::filesystem;
using shell::headless::Op;

class SetupTest : public ProfileTest {};

TEST_F(SetupTest, WithoutAppdataSetUpCompletesAndLogsToStandardErrorOnly) {
  EnvVar appdata("APPDATA", std::nullopt);
  RunningShell shell;
  ::testing::internal::CaptureStderr();
  shell.start_program();
  const bool ready = shell.ready();
  const auto code = shell.quit();
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(ready);
  EXPECT_EQ(code, 0);
  const auto skip = err.find("autostart: APPDATA missing, skip default enable\n");
  const auto done = err.find("desktop shell ready base=http://127.0.0.1:9 version=0.0.101\n");
  EXPECT_NE(skip, std::string::npos) << err;
  EXPECT_NE(done, std::string::npos) << err;
  EXPECT_LT(skip, done);
  EXPECT_FALSE(fs::exists(root_ / "roaming"));
}

// The child of a "fast" death test shares this profile, so what it left behind is visible.
TEST_F(SetupTest, WindowFailureStopsBeforeAnythingElse) {
  GTEST_FLAG_SET(death_test_style, "fast");
  EXPECT_DEATH(
      {
        RunningShell shell;
        shell.driver().fail(Op::WindowBuild, "no display");
        shell.start_program();
        shell.ready();
      },
      "no display");
  EXPECT_FALSE(fs::exists(roaming()));  // no marker, no log line
}

TEST_F(SetupTest, TrayFailureStopsAfterTheFirstRunRegistration) {
  GTEST_FLAG_SET(death_test_style, "fast");
  EXPECT_DEATH(
      {
        RunningShell shell;
        shell.driver().fail(Op::TrayBuild, "no notification area");
        shell.start_program();
        shell.ready();
      },
      "no notification area");
  EXPECT_TRUE(fs::exists(roaming() / "autostart-initialized"));
  EXPECT_EQ(count_log("autostart enabled on first run"), 1);
  EXPECT_EQ(count_log("window hidden to tray"), 0);
  for (const std::string& line : log_messages()) {
    EXPECT_EQ(line.find("desktop shell ready"), std::string::npos);
  }
}

}  // namespace
}  // namespace velto::testing
