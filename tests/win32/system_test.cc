// The Windows side of the base and shell seams: environment, per-user folders, file opening,
// standard error, the running program file and thread stacks.
#include <gtest/gtest.h>

#include <io.h>

#include <cerrno>
#include <cstdio>

#include "base/env.h"
#include "base/file_sys.h"
#include "base/files.h"
#include "base/stack_thread.h"
#include "base/utf16.h"
#include "base/wide_win32.h"
#include "shell/console.h"
#include "shell/program_file.h"
#include "shell/user_dirs.h"
#include "win32/win32_test_util.h"

namespace velto {
namespace {

// Sets (or with nothing, removes) a variable for the test's duration.
class ScopedVariable {
 public:
  // A null value pointer makes SetEnvironmentVariableW delete the variable, so the "unset" case
  // starts with the name absent rather than set to an empty string.
  ScopedVariable(std::string name, const std::optional<std::wstring>& value)
      : name_(to_wide(name)) {
    ::SetEnvironmentVariableW(name_.c_str(), value ? value->c_str() : nullptr);
  }
  // Removes the variable whatever it held before, rather than restoring an earlier value.
  ~ScopedVariable() { ::SetEnvironmentVariableW(name_.c_str(), nullptr); }

 private:
  std::wstring name_;
};

TEST(Win32Environment, ValuesAreReadAsUnicode) {
  const std::string name = test::unique_name("VELTO_TEST_VAR");
  struct Case {
    const char* what;
    std::optional<std::wstring> value;
    std::optional<std::string> expected;
  };
  // Each '长' is one UTF-16 unit but three UTF-8 bytes, so the 5000-unit value must come back as
  // 15000 bytes.
  const std::wstring long_value(5000, L'长');
  std::string long_expected;
  for (int i = 0; i < 5000; ++i) long_expected += "长";
  // The lone high surrogate 0xD800 has no UTF-8 form, so env_utf8 is expected to give nothing,
  // exactly as for an unset variable.
  const std::vector<Case> cases = {
      {"unset", std::nullopt, std::nullopt},
      {"chinese", L"C:\\Users\\张三\\AppData\\Roaming", "C:\\Users\\张三\\AppData\\Roaming"},
      {"blanks kept", L"  x  ", "  x  "},
      {"longer than the first buffer", long_value, long_expected},
      {"unpaired surrogate", std::wstring{L'a', wchar_t(0xD800)}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Declared inside the loop, so each case's variable is removed before the next case sets it
    // again.
    ScopedVariable variable(name, c.value);
    EXPECT_EQ(env_utf8(name.c_str()), c.expected);
  }
}

TEST(Win32UserDirs, AppDataAndLocalAppDataAsTheyStand) {
  // Only APPDATA and XDG_DATA_HOME have answers; the test expects local to stay empty even though
  // XDG_DATA_HOME has a value.
  const auto lookup = [](const char* name) -> std::optional<std::string> {
    if (std::string(name) == "APPDATA") return "C:\\Users\\张 三\\AppData\\Roaming";
    if (std::string(name) == "XDG_DATA_HOME") return "C:\\xdg";
    return std::nullopt;
  };
  const shell::UserDirs dirs = shell::user_dirs(lookup);
  ASSERT_TRUE(dirs.roaming);
  // Compared as UTF-16, so this checks the UTF-8 to wide conversion, including the blank and the
  // Chinese characters.
  EXPECT_EQ(dirs.roaming->native(), L"C:\\Users\\张 三\\AppData\\Roaming");
  EXPECT_EQ(dirs.local, std::nullopt);  // no fallback on Windows
}

// The log file is opened for appending with read, write and delete sharing: another writer,
// a reader and a deletion all succeed while it is open, and every line is kept.
TEST(Win32FileSys, AppendSharesReadWriteAndDelete) {
  test::TempFolder folder("日志 logs");
  const std::filesystem::path file = folder.path() / "desktop.log";
  std::FILE* first = file_sys::open_regular(file, file_sys::Mode::Append).file;
  ASSERT_NE(first, nullptr);
  ASSERT_EQ(std::fputs("one\n", first), 0);
  ASSERT_EQ(std::fflush(first), 0);

  // A second append handle opens while the first is still open, which requires the first to share
  // write access.
  std::FILE* second = file_sys::open_regular(file, file_sys::Mode::Append).file;
  ASSERT_NE(second, nullptr);
  ASSERT_EQ(std::fputs("two\n", second), 0);
  ASSERT_EQ(std::fflush(second), 0);
  // Each write is flushed before the next one, so the file order is one, two, three, even though
  // two handles interleave.
  ASSERT_EQ(std::fputs("three\n", first), 0);
  ASSERT_EQ(std::fflush(first), 0);

  // A reader that shares everything, as a log viewer does.
  HANDLE reader = ::CreateFileW(file.c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  // 64 bytes is more than the 14 bytes written, so one ReadFile returns the whole file.
  char buffer[64] = {};
  DWORD got = 0;
  ASSERT_TRUE(::ReadFile(reader, buffer, sizeof(buffer), &got, nullptr));
  EXPECT_EQ(std::string(buffer, got), "one\ntwo\nthree\n");
  ::CloseHandle(reader);

  std::fclose(second);
  // Deleting succeeds while `first` is still open only because it was opened with delete sharing.
  EXPECT_TRUE(::DeleteFileW(file.c_str())) << system_error_text(::GetLastError());
  std::fclose(first);
  // A file marked for deletion disappears once its last handle closes, here `first`.
  EXPECT_FALSE(std::filesystem::exists(file));
}

TEST(Win32FileSys, AppendOpensWhileAnotherProgramHoldsTheFileSharedAndCreatesAMissingOne) {
  test::TempFolder folder("held");
  const std::filesystem::path file = folder.path() / "desktop.log";
  // CREATE_NEW makes the file, and the holder shares everything, so append_file must open
  // alongside a handle it does not own.
  HANDLE holder = ::CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(append_file(file, "line\n"));
  ::CloseHandle(holder);
  EXPECT_EQ(read_file(file), std::string("line\n"));

  // errno is cleared so the later check shows that open_regular itself set ENOENT for the missing
  // parent folder.
  errno = 0;
  EXPECT_EQ(
      file_sys::open_regular(folder.path() / "no folder" / "x.log", file_sys::Mode::Append).file,
      nullptr);
  EXPECT_EQ(errno, ENOENT);
}

// A handle of the log file is never inherited by a program we start.
TEST(Win32FileSys, FilesAreNotInheritable) {
  test::TempFolder folder("inherit");
  for (const auto mode : {file_sys::Mode::Write, file_sys::Mode::Append, file_sys::Mode::Read}) {
    std::FILE* f = file_sys::open_regular(folder.path() / "f", mode).file;
    ASSERT_NE(f, nullptr);
    DWORD flags = 0;
    // _fileno gives the C runtime descriptor and _get_osfhandle its Win32 handle; the inherit flag
    // must be clear for every mode.
    ASSERT_TRUE(
        ::GetHandleInformation(reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(f))), &flags));
    EXPECT_EQ(flags & HANDLE_FLAG_INHERIT, 0u);
    std::fclose(f);
  }
}

// Reading is only for regular files, and telling them apart never waits: a pipe whose server
// never answers and a device are refused at once.
TEST(Win32FileSys, OpenRegularTellsFilesFromFoldersPipesAndDevices) {
  test::TempFolder folder("regular 文件");
  const std::filesystem::path file = folder.path() / path_from_utf8("青禾.txt");
  ASSERT_TRUE(write_file(file, "hello"));
  const std::wstring pipe_name = to_wide("\\\\.\\pipe\\" + test::unique_name("velto-test-pipe"));
  // The server never connects, so an open that waited for it would hang the test.
  HANDLE server = ::CreateNamedPipeW(pipe_name.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE, 1, 0, 0,
                                     0, nullptr);
  ASSERT_NE(server, INVALID_HANDLE_VALUE);

  file_sys::RegularFile opened = file_sys::open_regular(file);
  ASSERT_NE(opened.file, nullptr);
  EXPECT_TRUE(opened.regular);
  EXPECT_EQ(opened.size, 5u);
  char buffer[8] = {};
  EXPECT_EQ(std::fread(buffer, 1, sizeof(buffer), opened.file), 5u);
  EXPECT_EQ(std::string(buffer, 5), "hello");
  std::fclose(opened.file);

  // The folder, the pipe and the NUL device are each refused with no file and `regular` false.
  for (const std::filesystem::path& other :
       {folder.path(), std::filesystem::path(pipe_name), std::filesystem::path(L"NUL")}) {
    SCOPED_TRACE(path_to_utf8(other));
    opened = file_sys::open_regular(other);
    EXPECT_EQ(opened.file, nullptr);
    EXPECT_FALSE(opened.regular);
  }
  ::CloseHandle(server);

  errno = 0;
  opened = file_sys::open_regular(folder.path() / "missing");
  EXPECT_EQ(opened.file, nullptr);
  // A missing path keeps `regular` true with errno ENOENT; only something that exists but is not a
  // file clears it.
  EXPECT_TRUE(opened.regular);
  EXPECT_EQ(errno, ENOENT);
  // read_file reports a folder with this exact message.
  EXPECT_EQ(read_file(folder.path()).error(), "not a regular file");
}

// Standard error redirected to a file receives the UTF-8 bytes; with none, nothing happens.
TEST(Win32Console, WritesUtf8ToARedirectedStreamAndDropsTextWithoutOne) {
  test::TempFolder folder("stderr");
  const std::filesystem::path file = folder.path() / "err.txt";
  HANDLE target = ::CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(target, INVALID_HANDLE_VALUE);
  // The original standard error handle is kept so it can be restored after both writes.
  HANDLE saved = ::GetStdHandle(STD_ERROR_HANDLE);
  ::SetStdHandle(STD_ERROR_HANDLE, target);
  shell::write_stderr("[velto-desktop] 1 青禾笺\n");
  ::SetStdHandle(STD_ERROR_HANDLE, nullptr);
  shell::write_stderr("dropped\n");  // a windowed program has no standard error
  ::SetStdHandle(STD_ERROR_HANDLE, saved);
  ::CloseHandle(target);
  EXPECT_EQ(read_file(file), std::string("[velto-desktop] 1 青禾笺\n"));
}

TEST(Win32ProgramFile, TheFullPathOfTheRunningProgram) {
  const Result<std::filesystem::path> program = shell::running_program_file();
  ASSERT_TRUE(program) << program.error();
  EXPECT_TRUE(program->is_absolute());
  EXPECT_TRUE(std::filesystem::is_regular_file(*program));
  EXPECT_EQ(program->extension(), ".exe");
}

TEST(Win32StackThread, TheBodyRunsOnAThreadWithTheStackAskedFor) {
  // 8 * 1024 * 1024 = 8388608 bytes.
  constexpr std::size_t kStack = 8 * 1024 * 1024;
  DWORD caller = ::GetCurrentThreadId();
  DWORD ran_on = caller;
  ULONG_PTR low = 0, high = 0;
  const Status done = run_on_stack_thread(kStack, [&] {
    ran_on = ::GetCurrentThreadId();
    ::GetCurrentThreadStackLimits(&low, &high);
  });
  ASSERT_TRUE(done) << done.error();
  EXPECT_NE(ran_on, caller);
  // The limits span the thread's whole stack, which must be at least the size asked for.
  EXPECT_GE(high - low, kStack);

  bool ran = false;
  // 1 << 62 bytes is about 4.6 × 10^18, far more than any process can reserve. The call must fail
  // with a message, and the body must never run.
  const Status refused = run_on_stack_thread(std::size_t(1) << 62, [&] { ran = true; });
  ASSERT_FALSE(refused);
  EXPECT_FALSE(refused.error().empty());
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace velto
