// Data files that are not regular files (POSIX kinds: FIFOs, devices).
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <future>
#include <string>

#include "base/files.h"
#include "fixtures/patience.h"
#include "fixtures/non_regular_files.h"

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
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("velto-special-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  fs::path dir_;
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

INSTANTIATE_TEST_SUITE_P(
    Kinds, SpecialFile,
    ::testing::Values(SpecialCase{"fifo",
                                  [](const fs::path& p) { ASSERT_TRUE(test::make_fifo(p)); }},
                      SpecialCase{"link_to_dev_zero",
                                  [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }},
                      SpecialCase{"folder", [](const fs::path& p) { fs::create_directories(p); }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velto
