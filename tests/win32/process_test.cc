/*
 * Checks spawn_detached by starting the peer helper in its echo-args mode, which writes every
 * argument it received to a file and then sets a named event. Each test waits on that event before
 * reading the file back and comparing the fields with what was passed. The same pattern covers cmd
 * /C running a batch script from folders with awkward names. The remaining tests check only the
 * returned Status: the error text for a program that cannot be found, and that a program sitting
 * only in the current folder is not started.
 */
#include "shell/process.h"

#include <gtest/gtest.h>

#include "base/files.h"
#include "base/utf16.h"
#include "base/wide_win32.h"
#include "win32/win32_test_util.h"

namespace velto::shell {
namespace {

using test::NamedEvent;
using test::read_fields;

TEST(SpawnDetached, EveryArgumentReachesTheProgramUnchanged) {
  test::TempFolder folder("青禾 args");
  const std::filesystem::path out = folder.path() / "args.bin";
  // The list covers an empty argument, a lone quote, and backslashes before a quote or at the end,
  // which Windows command-line splitting treats specially. It also holds cmd metacharacters and
  // %PATH%, which must all come back literally.
  const std::vector<std::string> args = {"plain",
                                         "青禾笺",
                                         "with blank",
                                         "",
                                         "quote\"inside",
                                         "\"",
                                         "trailing\\",
                                         "back\\\\\"q",
                                         "C:\\Program Files\\x\\",
                                         "tab\there",
                                         "a&b|c<d>e^f(g)%PATH%"};
  NamedEvent signal;
  // echo-args takes the output file and the event name first, and records only the words after
  // them, so the file should hold exactly `args`.
  std::vector<std::string> line = {"echo-args", path_to_utf8(out), signal.name()};
  line.insert(line.end(), args.begin(), args.end());
  const Status started = spawn_detached(path_to_utf8(test::peer_program()), line);
  ASSERT_TRUE(started) << started.error();
  // The child is detached and is never waited on, so the event is the only signal that the file
  // has been fully written.
  ASSERT_TRUE(signal.wait());
  EXPECT_EQ(read_fields(out), args);
}

// cmd /C with a script whose folder holds blanks, parentheses, "&" and Chinese: quoted once,
// cmd would drop the quotes and split the path at the blank. The last folder has no blank
// anywhere in its path, so only the "&" and the parentheses call for the quotes.
TEST(SpawnDetached, CmdRunsAScriptWhoseFolderHoldsCmdSpecialCharacters) {
  // The flag marks folders whose full path must contain no blank. This is asserted below, so that
  // case really tests only "&" and the parentheses.
  const std::pair<const char*, bool> folders[] = {
      {"plain", false}, {"更新 (x) & y", false}, {"a;b,c=d", false}, {"(x)&y", true}};
  for (const auto& [leaf, without_blank] : folders) {
    SCOPED_TRACE(leaf);
    test::TempFolder folder(leaf);
    if (without_blank) {
      ASSERT_EQ(path_to_utf8(folder.path()).find(' '), std::string::npos) << "a blank in the path";
    }
    NamedEvent signal;
    const std::filesystem::path script = folder.path() / "run-update.bat";
    const std::string peer = path_to_utf8(test::peer_program());
    // %~dp0 expands to the script's own folder, so the output lands beside it and the folder name
    // reaches the peer only through cmd's expansion, inside quotes.
    ASSERT_TRUE(write_file(script, "@echo off\r\n\"" + peer + "\" echo-args \"%~dp0out.bin\" " +
                                       signal.name() + " from-script\r\nexit /b 0\r\n"));
    const Status started = spawn_detached("cmd", {"/C", path_to_utf8(script)});
    ASSERT_TRUE(started) << started.error();
    ASSERT_TRUE(signal.wait());
    EXPECT_EQ(read_fields(folder.path() / "out.bin"), std::vector<std::string>{"from-script"});
  }
}

TEST(SpawnDetached, AProgramThatCannotBeFoundFailsWithTheSystemText) {
  test::TempFolder folder("missing");
  // The three cases are a unique bare name not on PATH, an absolute path to a missing file, and an
  // empty string. All of them must report the same ERROR_FILE_NOT_FOUND text.
  for (const std::string& program : {test::unique_name("no-such-program"),
                                     path_to_utf8(folder.path() / "absent.exe"), std::string()}) {
    SCOPED_TRACE(program);
    const Status started = spawn_detached(program, {"x"});
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error(), system_error_text(ERROR_FILE_NOT_FOUND));
  }
}

// A program of the same name in the current folder is not the one started.
TEST(SpawnDetached, TheCurrentFolderIsNotSearched) {
  test::TempFolder folder("cwd search");
  const std::string name = test::unique_name("peer-copy");
  // The copy gets a unique name so that the current folder is the only place a program of that
  // name exists.
  ASSERT_TRUE(::CopyFileW(test::peer_program().c_str(),
                          (folder.path() / path_from_utf8(name + ".exe")).c_str(), FALSE));
  const std::filesystem::path before = std::filesystem::current_path();
  // The current folder is process-wide state, so it is restored right after the call and before
  // the result is checked.
  std::filesystem::current_path(folder.path());
  const Status started = spawn_detached(name, {"echo-args", "x", "y"});
  std::filesystem::current_path(before);
  // The start fails because the copy in the current folder was not found.
  EXPECT_FALSE(started);
}

}  // namespace
}  // namespace velto::shell
