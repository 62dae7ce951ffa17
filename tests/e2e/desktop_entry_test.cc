// The GTK backend's pieces that need no display: the autostart entry's Exec quoting and the
// single-instance key.
#include <glib.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "fixtures/temp_folder.h"
#include "shell/gtk/desktop_autostart.h"
#include "shell/gtk/single_instance.h"

namespace velto::shell::gtk {
namespace {

// Reads Exec back the way a session starter does: string unescape, %% to %, then the quoting.
std::string program_from_exec(const std::string& entry) {
  // Parses the entry as a key file. A parse failure is recorded, but the read goes on and yields
  // an empty program.
  GKeyFile* file = g_key_file_new();
  EXPECT_TRUE(
      g_key_file_load_from_data(file, entry.data(), entry.size(), G_KEY_FILE_NONE, nullptr));
  char* exec = g_key_file_get_string(file, "Desktop Entry", "Exec", nullptr);
  g_key_file_free(file);
  std::string raw = exec ? exec : "";
  g_free(exec);
  std::string expanded;
  // Copies each character but skips the second % of a pair: "100%%" becomes "100%".
  for (std::size_t i = 0; i < raw.size(); ++i) {
    expanded += raw[i];
    if (raw[i] == '%' && i + 1 < raw.size() && raw[i + 1] == '%') ++i;
  }
  char** argv = nullptr;
  int argc = 0;
  std::string program;
  // The quoting must keep the whole path as one argument. If parsing fails, program stays empty
  // and the comparison fails.
  if (g_shell_parse_argv(expanded.c_str(), &argc, &argv, nullptr)) {
    EXPECT_EQ(argc, 1);
    program = argv[0];
    g_strfreev(argv);
  }
  return program;
}

TEST(DesktopEntryExec, QuotedPathReadsBackWhole) {
  // Spaces, quotes, $, %, backslash, backtick, non-ASCII text and ; = # each need their own
  // handling in the Exec value.
  const char* paths[] = {
      "/usr/bin/velto-note-desktop",
      "/opt/My App/velto-note-desktop",
      "/opt/a\"b/velto",
      "/opt/$HOME/velto",
      "/opt/100%/velto",
      "/opt/back\\slash/velto",
      "/opt/`tick`/velto",
      "/home/用户/青禾笺/velto",
      "/opt/semi;colon=and#hash/velto",
  };
  const test::TempFolder dir("desktop-entry");
  // The validator is optional. When it is not on PATH, the path is empty and only the read-back is
  // checked.
  const std::string validate = [] {
    char* found = g_find_program_in_path("desktop-file-validate");
    std::string path = found ? found : "";
    g_free(found);
    return path;
  }();
  for (const char* path : paths) {
    SCOPED_TRACE(path);
    const std::string entry =
        "[Desktop Entry]\nType=Application\nName=青禾笺\nExec=" + desktop_exec_value(path) + "\n";
    EXPECT_EQ(program_from_exec(entry), path);
    if (validate.empty()) continue;
    const auto file = dir / "work.velto.test.desktop";
    std::ofstream(file, std::ios::binary | std::ios::trunc) << entry;
    // Single-quotes the file path for the shell and merges stderr, so every warning reaches text.
    std::string command = validate + " '" + file.string() + "' 2>&1";
    FILE* out = ::popen(command.c_str(), "r");
    ASSERT_NE(out, nullptr);
    std::string text;
    char buffer[512];
    while (std::fgets(buffer, sizeof(buffer), out)) text += buffer;
    // The validator must exit with 0 and print nothing; a warning alone fails the check.
    EXPECT_EQ(::pclose(out), 0) << text;
    EXPECT_EQ(text, "");
  }
}

TEST(SingleInstanceKey, DiffersByIdentifierAndUser) {
  // The key is the identifier, a dash and the user id, so different users or apps never share one.
  EXPECT_EQ(single_instance_key("work.velto.note.desktop", 1000), "work.velto.note.desktop-1000");
  EXPECT_NE(single_instance_key("work.velto.note.desktop", 1000),
            single_instance_key("work.velto.other", 1000));
  EXPECT_NE(single_instance_key("work.velto.note.desktop", 1000),
            single_instance_key("work.velto.note.desktop", 1001));
}

}  // namespace
}  // namespace velto::shell::gtk
