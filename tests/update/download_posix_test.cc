// Clean-up and installer cases that need POSIX file system calls: paths beyond PATH_MAX made
// with openat, and a FIFO where the installer would be.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <fmt/format.h>
#include <limits.h>
#include <unistd.h>

#include <future>

#include "base/files.h"
#include "fixtures/non_regular_files.h"
#include "update/installer_download.h"
#include "update_harness.h"

namespace velto::test {
namespace {
namespace fs = std::filesystem;

// The clean-up goes on past entries it cannot read or remove. Names that make the whole path
// longer than the system allows are such entries, while short ones in the same folder work.
TEST(CleanUp, SkipsEntriesItCannotHandleAndGoesOn) {
  const TempFolder base("clean");
  fs::path dir = base.path();
  while (dir.native().size() < PATH_MAX - 120) dir /= std::string(100, 'd');
  ASSERT_TRUE(create_dirs(dir)) << dir;
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  std::vector<std::string> short_names, long_names;
  for (int i = 0; i < 20; ++i) {
    long_names.push_back(fmt::format("{:0>200}.exe", i));
    short_names.push_back(fmt::format("{}.exe", i));
  }
  for (int i = 0; i < 20; ++i) {
    for (const std::string* name : {&long_names[i], &short_names[i]}) {
      const int file = ::openat(fd, name->c_str(), O_WRONLY | O_CREAT, 0600);
      ASSERT_GE(file, 0) << *name;
      ::close(file);
    }
  }
  remove_stale_installers(dir);
  for (const std::string& name : short_names) {
    EXPECT_NE(::faccessat(fd, name.c_str(), F_OK, 0), 0) << name << " was kept";
  }
  for (const std::string& name : long_names) ::unlinkat(fd, name.c_str(), 0);
  ::close(fd);
}

// A FIFO where the installer of the offered version would be: no reuse, no waiting on it;
// the clean-up removes it and a fresh download takes its place.
TEST(Download, AFifoInPlaceOfTheInstallerIsNeitherReadNorWaitedOn) {
  HarnessConfig config;
  config.prepare = [](const fs::path& root) {
    ASSERT_TRUE(make_fifo(root / "local/velto-note-desktop/updates/VeltoNote-1.2.0.exe"));
  };
  UpdateHarness h(config);
  const fs::path file = h.updates() / "VeltoNote-1.2.0.exe";
  const std::string bytes = random_bytes(3000);
  h.offer("1.2.0", bytes);
  auto check = std::async(std::launch::async, [&] { check_for_update(h.updater()); });
  if (check.wait_for(kPatience) != std::future_status::ready) {
    ADD_FAILURE() << "the check waited on the FIFO";
    release_fifo(file);
  }
  check.get();
  EXPECT_EQ(h.log_count("update: reuse downloaded installer"), 0u) << h.log();
  EXPECT_EQ(h.installer_requests(), 1u);
  EXPECT_EQ(h.updater()->state.load(), UpdateState::Ready);
  EXPECT_TRUE(fs::is_regular_file(file));
  EXPECT_EQ(read_file(file).value_or("<missing>"), bytes);
}

}  // namespace
}  // namespace velto::test
