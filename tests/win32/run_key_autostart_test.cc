/*
 * Exercises RunKeyAutostart against the current user's real Run key and reads each value back with
 * RegGetValueW rather than through the class, so the checks see the same data that logon would
 * launch. configure must come before enable, disable or is_enabled. Names come from
 * test::unique_name, and each test that enables a value disables it again before it ends.
 */
#include "shell/win32/run_key_autostart.h"

#include <gtest/gtest.h>

#include "base/wide_win32.h"
#include "shell/program_file.h"
#include "win32/win32_test_util.h"

namespace velto::shell::win32 {
namespace {

constexpr const wchar_t* kRunKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// The Run value as another reader sees it, or nothing.
std::optional<std::wstring> read_run_value(const std::string& name) {
  wchar_t data[4096] = {};
  // RegGetValueW counts in bytes, so this is 8192 for the 4096-character buffer.
  DWORD size = sizeof(data);
  // RRF_RT_REG_SZ accepts only string values; a value of another type fails here and reads as
  // nothing.
  if (::RegGetValueW(HKEY_CURRENT_USER, kRunKey, to_wide(name).c_str(), RRF_RT_REG_SZ, nullptr,
                     data, &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  return std::wstring(data);
}

TEST(RunKeyAutostart, EnableWritesTheQuotedProgramPathAndDisableRemovesIt) {
  const std::string name = test::unique_name("青禾笺 test");
  RunKeyAutostart autostart;
  autostart.configure("work.velto.test", name);
  const Result<std::filesystem::path> program = running_program_file();
  ASSERT_TRUE(program);

  ASSERT_TRUE(autostart.enable());
  // The path is wrapped in double quotes so that a program folder with spaces is launched as a
  // single command.
  EXPECT_EQ(read_run_value(name), L"\"" + program->native() + L"\"");
  EXPECT_EQ(autostart.is_enabled(), true);
  // A second enable rewrites the same name, so the key still holds one value with the same data.
  ASSERT_TRUE(autostart.enable());  // again: the same single value
  EXPECT_EQ(read_run_value(name), L"\"" + program->native() + L"\"");

  ASSERT_TRUE(autostart.disable());
  EXPECT_EQ(read_run_value(name), std::nullopt);
  EXPECT_EQ(autostart.is_enabled(), false);
  EXPECT_TRUE(autostart.disable());  // nothing to remove is no error
}

TEST(RunKeyAutostart, TheIdentifierNamesTheValueWhenThereIsNoProductName) {
  const std::string identifier = test::unique_name("work.velto.test");
  RunKeyAutostart autostart;
  // With an empty product name, the identifier becomes the Run value's name.
  autostart.configure(identifier, "");
  ASSERT_TRUE(autostart.enable());
  EXPECT_NE(read_run_value(identifier), std::nullopt);
  ASSERT_TRUE(autostart.disable());
  EXPECT_EQ(read_run_value(identifier), std::nullopt);
}

TEST(RunKeyAutostart, UnconfiguredEveryOperationFails) {
  // Without configure there is no value name, so even is_enabled reports false.
  RunKeyAutostart autostart;
  EXPECT_FALSE(autostart.enable());
  EXPECT_FALSE(autostart.disable());
  EXPECT_FALSE(autostart.is_enabled());
}

}  // namespace
}  // namespace velto::shell::win32
