// Data files that are not regular files (POSIX kinds: FIFOs, devices).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <future>
#include <string>

#include "base/files.h"
#include "fixtures/patience.h"
#include "fixtures/non_regular_files.h"
#include "fixtures/temp_folder.h"

namespace velto {
namespace {

namespace fs = std::filesystem;

// What is not a regular file is refused at once: nothing waits for a writer, and an endless
// device is not read into memory.
struct SpecialCase {
  const char* name;
  std::function<void(const fs::path&)> make;
};

class SpecialFile : public ::testing::TestWithParam<SpecialCase> {
 protected:
  test::TempFolder folder_{"special"};
  const fs::path dir_ = folder_.path();
};

TEST_P(SpecialFile, IsRefusedWithoutWaiting) {
  const fs::path path = dir_ / "update-state.json";
  GetParam().make(path);
  auto read = std::async(std::launch::async, [&] { return read_file(path); });
  if (read.wait_for(test::kPatience) != std::future_status::ready) {
    ADD_FAILURE() << "the read waited";
    test::release_fifo(path);
  }
  EXPECT_EQ(read.get(), std::unexpected(std::string("not a regular file")));
  int pieces = 0;
  EXPECT_FALSE(read_file_pieces(path, 100, [&](std::string_view) { ++pieces; }));
  EXPECT_EQ(pieces, 0);
}

// Writing never waits on what is not a file either: a FIFO whose reader never comes would hold
// the open (and the thread that writes) forever.
TEST_P(SpecialFile, WritesAreRefusedWithoutWaiting) {
  const fs::path path = dir_ / "run-update.bat";
  GetParam().make(path);
  const std::function<Status()> writers[] = {[&] { return write_file(path, "x"); },
                                             [&] { return append_file(path, "x"); }};
  for (const auto& write : writers) {
    auto written = std::async(std::launch::async, write);
    int reader = -1;
    if (written.wait_for(test::kPatience) != std::future_status::ready) {
      ADD_FAILURE() << "the write waited";
      reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);  // lets the waiting open go on
    }
    EXPECT_EQ(written.get(), std::unexpected(std::string("not a regular file")));
    if (reader >= 0) ::close(reader);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, SpecialFile,
    ::testing::Values(SpecialCase{"fifo",
                                  [](const fs::path& p) { ASSERT_TRUE(test::make_fifo(p)); }},
                      SpecialCase{"link_to_dev_zero",
                                  [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }},
                      SpecialCase{"link_to_dev_null",
                                  [](const fs::path& p) { fs::create_symlink("/dev/null", p); }},
                      SpecialCase{"folder", [](const fs::path& p) { fs::create_directories(p); }}),
    [](const auto& info) { return std::string(info.param.name); });

// Files under /proc say they are empty, so only the read loop keeps them to the cap.
TEST(ReadCap, HoldsForFilesThatSayTheyAreEmpty) {
  EXPECT_EQ(read_file("/proc/self/maps", 10), std::unexpected(std::string("larger than 10 bytes")));
}

// A FIFO that another reader holds open: the open itself succeeds, the kind still refuses it.
TEST_F(SpecialFile, AFifoWithAReaderIsNoFileEither) {
  const fs::path path = dir_ / "desktop.log";
  ASSERT_TRUE(test::make_fifo(path));
  const int reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  EXPECT_EQ(append_file(path, "line\n"), std::unexpected(std::string("not a regular file")));
  char byte = 0;
  EXPECT_LE(::read(reader, &byte, 1), 0);  // nothing went into the pipe
  ::close(reader);
}

// The temporary file of a replacement is made afresh: a FIFO left there does not hold the
// write up, and a stale file's odd permissions do not pass to the new content.
TEST_F(SpecialFile, AtomicReplaceMakesItsTemporaryFileAfresh) {
  const fs::path path = dir_ / "update-state.json";
  const fs::path tmp = dir_ / "update-state.json.tmp";
  ASSERT_TRUE(test::make_fifo(tmp));
  auto replaced = std::async(std::launch::async, [&] { return atomic_replace(path, tmp, "one"); });
  int reader = -1;
  if (replaced.wait_for(test::kPatience) != std::future_status::ready) {
    ADD_FAILURE() << "the replacement waited";
    reader = ::open(tmp.c_str(), O_RDONLY | O_NONBLOCK);
  }
  EXPECT_TRUE(replaced.get());
  if (reader >= 0) ::close(reader);
  EXPECT_EQ(read_file(path).value_or("?"), "one");

  ASSERT_TRUE(write_file(tmp, "stale"));
  fs::permissions(tmp, fs::perms::owner_write, fs::perm_options::replace);
  ASSERT_TRUE(atomic_replace(path, tmp, "two"));
  EXPECT_EQ(read_file(path).value_or("?"), "two");
  EXPECT_NE(fs::status(path).permissions() & fs::perms::owner_read, fs::perms::none);
  EXPECT_FALSE(fs::exists(tmp));
}

}  // namespace
}  // namespace velto
