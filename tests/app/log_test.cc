/*
 * Tests log_line. Each call appends a line of stamp, blank and the unchanged message to the log
 * file, and echoes the tagged, stamped message to standard error with trailing white space
 * removed. The LogTest fixture captures that echo through gtest's stderr capture and reads the
 * whole file back. Further cases cover a logs folder removed between calls, an APPDATA that gives
 * no usable folder, data folders that are recomputed from the environment on each call with their
 * XDG fallbacks, and four threads logging at once.
 */
#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "base/files.h"
#include "app/data_dirs.h"
#include "app/log.h"
#include "fixtures/profile.h"

namespace velto::test {
namespace {

namespace fs = std::filesystem;

class LogTest : public ProfileTest {
 protected:
  // Logs one message; gives its echo.
  std::string echo_of(std::string_view message) {
    ::testing::internal::CaptureStderr();
    // Capture starts just before log_line and ends just after it, so the returned text holds this
    // one echo and nothing else.
    log_line(message);
    return ::testing::internal::GetCapturedStderr();
  }
  // A missing file reads as "<missing>", which no expected content equals.
  std::string file() const { return read_file(log_path()).value_or("<missing>"); }
};

TEST_F(LogTest, FileKeepsTheMessageEchoLosesTrailingWhiteSpace) {
  struct Case {
    std::string message;
    std::string echoed;  // after the stamp and its blank
  };
  // The cases pair each message with its echo: the echo drops trailing blanks, line feeds,
  // no-break and ideographic spaces, but keeps inner line feeds.
  const std::vector<Case> cases{
      {"plain", "plain"},
      {"ends in blanks  \n\n", "ends in blanks"},
      {"inner\nline feed\r\n", "inner\nline feed"},
      {"no-break space and ideographic\u00a0\u3000", "no-break space and ideographic"},
      {"", ""},
      {"中文 ", "中文"},
      {"bad \xff bytes \t", "bad \xff bytes"},
  };
  std::string expected_file;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const std::string echo = echo_of(c.message);
    std::smatch m;
    // The echo must be the bracketed tag, a decimal stamp, one blank only when text follows, the
    // trimmed message and a single line feed; [\s\S] lets the message span line feeds.
    ASSERT_TRUE(std::regex_match(echo, m, std::regex(R"(\[velto-desktop\] (\d+)( ?)([\s\S]*)\n)")))
        << echo;
    const std::string stamp = m[1];
    // A stamp of zero, or one with a leading zero, fails the test, so the stamp must be a plain
    // positive number.
    EXPECT_NE(stamp, "0");
    EXPECT_NE(stamp[0], '0');
    // For the empty message the echo ends right after the stamp, with no blank.
    EXPECT_EQ(m[2].str(), c.echoed.empty() ? "" : " ");
    EXPECT_EQ(m[3].str(), c.echoed);
    // After each message the whole file is compared with every line so far, so each call must
    // append exactly stamp, blank, message and line feed, with the message's trailing white space
    // kept.
    expected_file += stamp + " " + c.message + "\n";
    EXPECT_EQ(file(), expected_file);
  }
}

TEST_F(LogTest, DeletedLogsFolderIsRecreated) {
  log_line("first");
  ASSERT_TRUE(fs::exists(log_path()));
  // The logs folder itself is removed, not just the file, so the next call must create the folder
  // again.
  fs::remove_all(log_path().parent_path());
  log_line("second");
  ASSERT_EQ(log_messages(), std::vector<std::string>{"second"});
}

TEST_F(LogTest, WithoutUsableAppdataOnlyTheEchoIsWritten) {
  // The three values give no usable folder: unset, a byte string, and the path of a regular file.
  for (std::optional<std::string> value :
       {std::optional<std::string>(), std::optional<std::string>("\xc3\x28"),
        std::optional<std::string>((root_ / "file").string())}) {
    // The file is written again each round, so it exists whatever an earlier round did.
    ASSERT_TRUE(write_file(root_ / "file", "x"));
    EnvVar appdata("APPDATA", value);
    EXPECT_EQ(echo_of("still echoed").substr(0, 16), "[velto-desktop] ");
  }
  // Neither the fixture's roaming folder nor a relative folder in the working directory may
  // appear.
  EXPECT_FALSE(fs::exists(root_ / "roaming"));
  EXPECT_FALSE(fs::exists("velto-note-desktop"));
}

// The folders are read from the variables on every call: a change takes effect at once, and the
// old value returns when the EnvVar guard goes out of scope.
TEST_F(LogTest, DataFoldersFollowTheVariablesOnEveryUse) {
  EXPECT_EQ(roaming_data_dir(), root_ / "roaming" / "velto-note-desktop");
  EXPECT_EQ(local_data_dir(), root_ / "local" / "velto-note-desktop");
  {
    EnvVar changed("APPDATA", " spaced ");
    // The value is used as given, blanks included, with no trimming.
    EXPECT_EQ(roaming_data_dir(), fs::path(" spaced ") / "velto-note-desktop");
    EnvVar gone("LOCALAPPDATA", std::nullopt);
    // An unset LOCALAPPDATA gives no local folder even while APPDATA is set.
    EXPECT_EQ(local_data_dir(), std::nullopt);
    EnvVar invalid("APPDATA", "\xed\xa0\x80");  // an encoded surrogate
    EXPECT_EQ(roaming_data_dir(), std::nullopt);
  }
  // The guards restored the variables at the end of the block, so the fixture's folder is back.
  EXPECT_EQ(roaming_data_dir(), root_ / "roaming" / "velto-note-desktop");
}

// The copy started at login has neither APPDATA nor LOCALAPPDATA: its folders are the XDG
// homes, or their defaults under HOME, the same ones the run script gives the variables.
TEST_F(LogTest, WithoutTheWindowsVariablesTheFoldersAreTheXdgHomes) {
  EnvVar appdata("APPDATA", std::nullopt);
  EnvVar localappdata("LOCALAPPDATA", std::nullopt);
  {
    EnvVar home("HOME", (root_ / "home").string());
    // With only HOME set, the roaming folder is HOME/.config and the local one is
    // HOME/.local/share.
    EXPECT_EQ(roaming_data_dir(), root_ / "home" / ".config" / "velto-note-desktop");
    EXPECT_EQ(local_data_dir(), root_ / "home" / ".local" / "share" / "velto-note-desktop");
    EnvVar config("XDG_CONFIG_HOME", (root_ / "config").string());
    EnvVar data("XDG_DATA_HOME", (root_ / "data").string());
    // XDG_DATA_HOME takes the place of the HOME default for the local folder.
    EXPECT_EQ(local_data_dir(), root_ / "data" / "velto-note-desktop");
    log_line("at login");
    // The log is written under the roaming folder, which is now the XDG config home.
    const std::string file =
        read_file(root_ / "config" / "velto-note-desktop" / "logs" / "desktop.log")
            .value_or("<missing>");
    // Everything after the first blank, which follows the stamp, is the message and its line feed.
    EXPECT_EQ(file.substr(file.find(' ') + 1), "at login\n");
  }
  // Once the HOME and XDG guards have ended, with both Windows variables still unset, neither
  // folder is found.
  EXPECT_EQ(roaming_data_dir(), std::nullopt);
  EXPECT_EQ(local_data_dir(), std::nullopt);
}

// Four threads log 50 lines each, and every file line must match one whole message, so concurrent
// writes never interleave; standard error is captured and then discarded.
TEST_F(LogTest, ConcurrentLinesAreWholeLines) {
  ::testing::internal::CaptureStderr();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 50; ++i)
        log_line("thread " + std::to_string(t) + " line " + std::to_string(i));
    });
  }
  for (auto& th : threads) th.join();
  ::testing::internal::GetCapturedStderr();
  const std::vector<std::string> lines = log_messages();
  // 4 threads × 50 lines = 200, so no line was lost.
  ASSERT_EQ(lines.size(), 200u);
  for (const std::string& line : lines) {
    EXPECT_TRUE(std::regex_match(line, std::regex("thread [0-3] line [0-9]+"))) << line;
  }
}

}  // namespace
}  // namespace velto::test
