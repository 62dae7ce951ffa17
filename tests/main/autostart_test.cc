/*
 * Drives a headless shell through first-run autostart and the tray's autostart toggle. A fresh
 * profile is registered and gets a marker that keeps a later user choice. Any existing marker,
 * whatever its content or kind, prevents the first-run enable. A failed enable or an unmakeable
 * marker is logged and the shell still starts. Each toggle branch, including failing and
 * disagreeing is_enabled answers, must leave the backend state, the tray's check mark and the last
 * log line as listed.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "base/files.h"
#include "main/autostart.h"
#include "main/tray.h"
#include "main_harness.h"
#include "scripted_autostart.h"

namespace velto::test {
namespace {

namespace fs = std::filesystem;
using shell::headless::Op;

// Main window, first-run step, tray: set-up without updater and poller.
shell::SetupStep first_run_step() {
  // Runs the first-run decision before the tray step, so the tray is built after it.
  return [tray = tray_step()](shell::App& app) -> Status {
    autostart_first_run(app);
    return tray(app);
  };
}

// Reads the checked flag of the "autostart" entry in the main tray's menu. A missing tray or entry
// records a failure and returns false.
bool autostart_checked(RunningShell& shell) {
  const auto tray = shell.driver().tray("main");
  if (!tray) {
    ADD_FAILURE() << "no tray";
    return false;
  }
  for (const auto& item : tray->menu) {
    if (item.id == "autostart") return item.checked;
  }
  ADD_FAILURE() << "no autostart entry";
  return false;
}

class AutostartTest : public ProfileTest {
 protected:
  fs::path marker() const { return roaming() / "autostart-initialized"; }
};

// Starts the whole program, not just the first-run step, on an empty profile.
TEST_F(AutostartTest, FreshProfileRegistersWritesMarkerAndStartsChecked) {
  RunningShell shell;
  shell.start_program();
  ASSERT_TRUE(shell.ready());
  EXPECT_TRUE(shell.driver().autostart_enabled());
  // The marker holds "1" after a first-run enable.
  EXPECT_EQ(read_file(marker()).value_or("?"), "1");
  EXPECT_EQ(count_log("autostart enabled on first run"), 1);
  EXPECT_TRUE(autostart_checked(shell));

  // Turned off by the user, then a new start: the marker keeps it off.
  shell.driver().menu_event("autostart");
  EXPECT_FALSE(shell.driver().autostart_enabled());
  EXPECT_EQ(shell.quit(), 0);
  // Same profile, second start: the marker now exists, so the first run must not enable again.
  RunningShell again;
  again.start_program();
  ASSERT_TRUE(again.ready());
  EXPECT_FALSE(again.driver().autostart_enabled());
  EXPECT_FALSE(autostart_checked(again));
  // The count is still 1, because the second start logged no first-run enable.
  EXPECT_EQ(count_log("autostart enabled on first run"), 1);
}

// The marker is "1", empty, arbitrary bytes, or a directory; each must suppress the enable, and no
// log line may mention autostart.
TEST_F(AutostartTest, AnyExistingMarkerCountsAsPresent) {
  const std::vector<std::function<void(const fs::path&)>> markers{
      [](const fs::path& p) { ASSERT_TRUE(write_file(p, "1")); },
      [](const fs::path& p) { ASSERT_TRUE(write_file(p, "")); },
      [](const fs::path& p) { ASSERT_TRUE(write_file(p, "\xff\x00garbage")); },
      [](const fs::path& p) { fs::create_directories(p); },
  };
  for (std::size_t i = 0; i < markers.size(); ++i) {
    SCOPED_TRACE(i);
    // Each case starts from an empty roaming folder, so the previous marker is gone.
    fs::remove_all(roaming());
    fs::create_directories(roaming());
    markers[i](marker());
    RunningShell shell;
    shell.start_with(first_run_step());
    ASSERT_TRUE(shell.ready());
    EXPECT_FALSE(shell.driver().autostart_enabled());
    EXPECT_FALSE(autostart_checked(shell));
    for (const std::string& line : log_messages()) {
      EXPECT_EQ(line.find("autostart"), std::string::npos) << line;
    }
  }
}

// A refused enable writes no marker, and the tray starts unchecked.
TEST_F(AutostartTest, EnableFailureWritesNoMarker) {
  RunningShell shell;
  shell.driver().fail(Op::AutostartEnable, "registry says no");
  shell.start_with(first_run_step());
  ASSERT_TRUE(shell.ready());
  EXPECT_EQ(count_log("autostart enable failed: registry says no"), 1);
  EXPECT_FALSE(fs::exists(marker()));
  EXPECT_FALSE(autostart_checked(shell));
}

// Profiles whose marker cannot be made: the log file cannot be written either, so the
// lines are read from standard error.
TEST_F(AutostartTest, MissingVariableAndMarkerFailuresAreLoggedAndSurvived) {
  struct Case {
    std::string name;
    // Returns the APPDATA value, or nullopt to unset it. `registered` tells whether the enable
    // still happened: a missing variable skips it, while a marker failure comes after it.
    std::function<std::optional<std::string>(const fs::path& root)> appdata;
    std::string line;
    bool registered;
  };
  const std::vector<Case> cases{
      {"unset", [](const fs::path&) { return std::nullopt; },
       "autostart: APPDATA missing, skip default enable", false},
      {"not UTF-8", [](const fs::path&) { return std::string("\xc3\x28"); },
       "autostart: APPDATA missing, skip default enable", false},
      {"folder under a file",
       [](const fs::path& root) {
         // A plain file where the data folder should be, so creating the marker directory under it
         // fails.
         EXPECT_TRUE(write_file(root / "plain", "x"));
         return (root / "plain").string();
       },
       "autostart: create marker dir failed: ", true},
#ifndef _WIN32  // no symbolic links in the Windows build, and no /proc
      {"marker not writable",
       [](const fs::path& root) {
         fs::create_directories(root / "ro");
         // The program's folder is a link into /proc, so it exists but the marker cannot be
         // written.
         fs::create_directory_symlink("/proc", root / "ro" / "velto-note-desktop");
         return (root / "ro").string();
       },
       "autostart: write marker failed: ", true},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EnvVar appdata("APPDATA", c.appdata(root_));
    RunningShell shell;
    ::testing::internal::CaptureStderr();
    shell.start_with(first_run_step());
    // Taken before the capture is read, so a failed ASSERT cannot leave standard error captured.
    const bool ready = shell.ready();
    const std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(ready);
    EXPECT_NE(err.find("[velto-desktop] "), std::string::npos);
    EXPECT_NE(err.find(c.line), std::string::npos) << err;
    EXPECT_EQ(err.find("autostart enabled on first run"), std::string::npos) << err;
    EXPECT_EQ(shell.driver().autostart_enabled(), c.registered);
    EXPECT_EQ(autostart_checked(shell), c.registered);
    // The toggle works without the data folder.
    shell.driver().menu_event("autostart");
    EXPECT_EQ(shell.driver().autostart_enabled(), !c.registered);
  }
  // No case fell back to creating the default roaming folder.
  EXPECT_FALSE(fs::exists(root_ / "roaming"));
}

TEST_F(AutostartTest, ToggleBranches) {
  struct Case {
    std::string name;
    bool enabled_before;
    std::optional<Op> failing;
    // The toggle asks is_enabled, acts on the answer, then asks again to set the check mark and
    // the log line. With {true, true}, the toggle disables, the second answer says true, and the
    // tray shows checked with "-> true".
    std::deque<Result<bool>> answers;  // scripted is_enabled answers of the toggle
    bool enabled_after;
    bool checked_after;
    std::string line;
  };
  const std::vector<Case> cases{
      {"on to off", true, std::nullopt, {}, false, false, "autostart toggled -> false"},
      {"off to on", false, std::nullopt, {}, true, true, "autostart toggled -> true"},
      {"disable fails",
       true,
       Op::AutostartDisable,
       {},
       true,
       true,
       "autostart toggle failed: nope"},
      {"enable fails",
       false,
       Op::AutostartEnable,
       {},
       false,
       false,
       "autostart toggle failed: nope"},
      {"both queries fail",
       true,
       Op::AutostartIsEnabled,
       {},
       true,
       true,
       "autostart toggled -> true"},
      {"second query fails",
       true,
       std::nullopt,
       {true, fail("gone")},
       false,
       false,
       "autostart toggled -> false"},
      {"second query disagrees",
       true,
       std::nullopt,
       {true, true},
       false,
       true,
       "autostart toggled -> true"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::create_directories(roaming());
    // The marker already exists, so the first run leaves enabled_before in place.
    ASSERT_TRUE(write_file(marker(), "1"));
    RunningShell shell;
    // Wraps the shell's own backend and must replace it before start, so the toggle's is_enabled
    // calls can be scripted.
    auto scripted = std::make_shared<ScriptedAutostartBackend>(shell.backend());
    shell.replace_backend(scripted);
    shell.driver().set_autostart_enabled(c.enabled_before);
    shell.start_with(first_run_step());
    ASSERT_TRUE(shell.ready());
    EXPECT_EQ(autostart_checked(shell), c.enabled_before);

    // Failures and answers are set only after start-up, so they affect only the toggle.
    if (c.failing) shell.driver().fail(*c.failing, "nope");
    scripted->script(c.answers);
    shell.driver().menu_event("autostart");
    EXPECT_EQ(shell.driver().autostart_enabled(), c.enabled_after);
    EXPECT_EQ(autostart_checked(shell), c.checked_after);
    EXPECT_EQ(log_messages().back(), c.line);
    EXPECT_EQ(read_file(marker()).value_or("?"), "1");  // never touched
  }
}

}  // namespace
}  // namespace velto::test
