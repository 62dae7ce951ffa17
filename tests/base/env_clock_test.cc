#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <ctime>

#include "base/clock.h"
#include "base/env.h"

namespace velto {
namespace {

TEST(EnvUtf8, OnlySetAndValidValues) {
  constexpr const char* kName = "VELTO_BASE_TEST_VARIABLE";
  ::unsetenv(kName);
  EXPECT_FALSE(env_utf8(kName).has_value());
  ::setenv(kName, "", 1);
  EXPECT_EQ(env_utf8(kName), std::optional<std::string>(""));
  ::setenv(kName, "C:\\\xE7\xAC\xBA", 1);
  EXPECT_EQ(env_utf8(kName), std::optional<std::string>("C:\\\xE7\xAC\xBA"));
  ::setenv(kName, "bad\xFF", 1);
  EXPECT_FALSE(env_utf8(kName).has_value());
  ::unsetenv(kName);
}

TEST(Clock, UnixSecondsMatchTheSystemClock) {
  const auto before = static_cast<std::uint64_t>(std::time(nullptr));
  const std::uint64_t now = unix_now_secs();
  const auto after = static_cast<std::uint64_t>(std::time(nullptr));
  EXPECT_GE(now, before);
  EXPECT_LE(now, after);
  EXPECT_GT(now, 1600000000u);
}

}  // namespace
}  // namespace velto
