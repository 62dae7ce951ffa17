/*
 * Tests the file helpers, each in a fresh temporary folder per test. It covers whole writes that
 * truncate, reads with an optional byte cap, appends, atomic replacement through a temporary file,
 * folder creation with parents, and metadata lookups that follow links. Failures are returned as
 * Result errors that carry the system's message.
 */
#include "base/files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "fixtures/temp_folder.h"

namespace velto {
namespace {

namespace fs = std::filesystem;

// dir_ is declared after folder_, so it is initialised from an already created folder.
class FilesTest : public ::testing::Test {
 protected:
  test::TempFolder folder_{"files-test"};
  const fs::path dir_ = folder_.path();
};

TEST_F(FilesTest, WriteReadAndTruncate) {
  const fs::path file = dir_ / "data.bin";
  // The length constructor keeps the embedded NUL, where a C string would stop.
  const std::string bytes("a\0b\xFF\n", 5);
  ASSERT_TRUE(write_file(file, bytes).has_value());
  EXPECT_EQ(read_file(file).value_or("?"), bytes);
  ASSERT_TRUE(write_file(file, "x").has_value());
  EXPECT_EQ(read_file(file).value_or("?"), "x");
  // Writing an empty string truncates the file to zero bytes; it does not leave the old content.
  ASSERT_TRUE(write_file(file, "").has_value());
  EXPECT_EQ(read_file(file).value_or("?"), "");

  const std::string big(300000, 'z');  // larger than one read buffer
  ASSERT_TRUE(write_file(file, big).has_value());
  EXPECT_EQ(read_file(file).value_or("?"), big);
}

TEST_F(FilesTest, ReadsUpToTheCapAndNoFurther) {
  const fs::path file = dir_ / "data.bin";
  // The cap is inclusive: 70000 bytes pass a cap of 70000 and fail at 69999, and a cap of 0 fails
  // any non-empty file but still reads an empty one.
  ASSERT_TRUE(write_file(file, std::string(70000, 'q')).has_value());
  EXPECT_EQ(read_file(file, 70000).value_or("?").size(), 70000u);
  EXPECT_EQ(read_file(file, 69999), std::unexpected(std::string("larger than 69999 bytes")));
  EXPECT_EQ(read_file(file, 0), std::unexpected(std::string("larger than 0 bytes")));
  ASSERT_TRUE(write_file(file, "").has_value());
  EXPECT_EQ(read_file(file, 0).value_or("?"), "");

  std::string pieces;
  // On an empty file read_file_pieces succeeds without calling the callback once.
  ASSERT_TRUE(read_file_pieces(file, 10, [&](std::string_view p) { pieces += p; }));
  EXPECT_EQ(pieces, "");
}

TEST_F(FilesTest, AppendCreatesThenKeepsWhatIsThere) {
  const fs::path file = dir_ / "log.txt";
  // append_file creates the file on first use, passes embedded NUL bytes through, and treats
  // appending nothing as success.
  ASSERT_TRUE(append_file(file, "one\n").has_value());
  ASSERT_TRUE(append_file(file, std::string("t\0o\n", 4)).has_value());
  // A write to another file between the appends leaves this one untouched.
  ASSERT_TRUE(write_file(dir_ / "other", "x").has_value());
  ASSERT_TRUE(append_file(file, "").has_value());
  EXPECT_EQ(read_file(file).value_or("?"), std::string("one\nt\0o\n", 8));
  // append does not create folders: a missing parent folder fails, and so does a folder as the
  // target.
  EXPECT_FALSE(append_file(dir_ / "missing" / "log.txt", "x").has_value());
  EXPECT_FALSE(append_file(dir_, "x").has_value());  // a folder
}

TEST_F(FilesTest, FailuresCarryTheSystemText) {
  auto missing = read_file(dir_ / "missing");
  ASSERT_FALSE(missing.has_value());
  // The error text is the system's message for the failure.
  EXPECT_EQ(missing.error(), "No such file or directory");
  auto no_dir = write_file(dir_ / "no" / "file", "x");
  ASSERT_FALSE(no_dir.has_value());
  EXPECT_EQ(no_dir.error(), "No such file or directory");
  auto folder = read_file(dir_);
  // Reading a folder fails; its message is not checked here.
  EXPECT_FALSE(folder.has_value());
}

TEST_F(FilesTest, AtomicReplaceOverExisting) {
  const fs::path file = dir_ / "state.json";
  const fs::path tmp = dir_ / "state.json.tmp";
  // The old content is longer than the new, so the replacement must leave no trailing bytes.
  ASSERT_TRUE(write_file(file, "old contents that are longer").has_value());
  ASSERT_TRUE(atomic_replace(file, tmp, "new").has_value());
  EXPECT_EQ(read_file(file).value_or("?"), "new");
  // After a successful rename the temporary is gone.
  EXPECT_FALSE(fs::exists(tmp));

  // The target need not exist beforehand.
  ASSERT_TRUE(atomic_replace(dir_ / "fresh", tmp, "1").has_value());
  EXPECT_EQ(read_file(dir_ / "fresh").value_or("?"), "1");

  // A folder in the way: the rename fails, the old folder stays and no temporary is left.
  fs::create_directories(dir_ / "taken" / "inner");
  auto blocked = atomic_replace(dir_ / "taken", tmp, "x");
  EXPECT_FALSE(blocked.has_value());
  EXPECT_TRUE(fs::is_directory(dir_ / "taken"));
  EXPECT_FALSE(fs::exists(tmp));
}

TEST_F(FilesTest, CreateDirsWithParentsAndExisting) {
  const fs::path deep = dir_ / "a" / "b" / "c";
  ASSERT_TRUE(create_dirs(deep).has_value());
  EXPECT_TRUE(fs::is_directory(deep));
  // A second call on a folder that already exists also succeeds.
  EXPECT_TRUE(create_dirs(deep).has_value());
  ASSERT_TRUE(write_file(dir_ / "file", "x").has_value());
  // A regular file in the path makes creation fail.
  EXPECT_FALSE(create_dirs(dir_ / "file" / "sub").has_value());
}

TEST_F(FilesTest, MetadataOfAnyKindFollowingLinks) {
  ASSERT_TRUE(write_file(dir_ / "file", "x").has_value());
  // Links are followed: a link to a file reports regular, and a dangling link is an error rather
  // than a link type.
  fs::create_symlink(dir_ / "file", dir_ / "link");
  fs::create_symlink(dir_ / "gone", dir_ / "dangling");
  EXPECT_EQ(path_metadata(dir_).value().type(), fs::file_type::directory);
  EXPECT_EQ(path_metadata(dir_ / "file").value().type(), fs::file_type::regular);
  EXPECT_EQ(path_metadata(dir_ / "link").value().type(), fs::file_type::regular);
  EXPECT_FALSE(path_metadata(dir_ / "dangling").has_value());
  auto missing = path_metadata(dir_ / "missing");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), "No such file or directory");
}

}  // namespace
}  // namespace velto
