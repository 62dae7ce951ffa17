/*
 * Checks env_utf8, which gives a variable's value as UTF-8 text, and checks unix_now_secs against
 * the C library clock.
 */
#include <gtest/gtest.h>
#include <chrono>
#include <ctime>

#include "base/clock.h"
#include "base/env.h"
#include "fixtures/test_env.h"

namespace velto {
namespace {

// An unset variable and bytes that are not valid UTF-8 give nothing, while an empty value is
// present as an empty string; the variable is unset at the end so later tests start clean.
TEST(EnvUtf8, OnlySetAndValidValues) {
  constexpr const char* kName = "VELTO_BASE_TEST_VARIABLE";
  test::set_env(kName, std::nullopt);
  EXPECT_FALSE(env_utf8(kName).has_value());
  test::set_env(kName, "");
  EXPECT_EQ(env_utf8(kName), std::optional<std::string>(""));
  test::set_env(kName, "C:\\\xE7\xAC\xBA");
  EXPECT_EQ(env_utf8(kName), std::optional<std::string>("C:\\\xE7\xAC\xBA"));
  test::set_env(kName, "bad\xFF");
  EXPECT_FALSE(env_utf8(kName).has_value());
  test::set_env(kName, std::nullopt);
}

TEST(Clock, UnixSecondsMatchTheSystemClock) {
  // now must fall between two std::time readings taken on either side of it.
  const auto before = static_cast<std::uint64_t>(std::time(nullptr));
  const std::uint64_t now = unix_now_secs();
  const auto after = static_cast<std::uint64_t>(std::time(nullptr));
  EXPECT_GE(now, before);
  EXPECT_LE(now, after);
  EXPECT_GT(now, 1600000000u);
}

}  // namespace
}  // namespace velto
