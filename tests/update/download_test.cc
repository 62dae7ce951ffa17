// Reuse of a verified installer, the download with its clean-up, size and digest checks.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <fstream>
#include <functional>
#include <future>

#include "base/files.h"
#include "base/sha256.h"
#include "expected_menu.h"
#include "update/installer_download.h"
#include "update_harness.h"

namespace velto::test {
namespace {
namespace fs = std::filesystem;

// Creates any missing parent folders, then writes the bytes in binary mode, replacing any existing
// file.
void write(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// A missing or unreadable file reads as "<missing>", so comparisons fail with a readable value.
std::string read(const fs::path& path) {
  Result<std::string> text = read_file(path);
  return text ? *text : std::string("<missing>");
}

// A fresh 70000-byte installer is fetched as the second request, written under the versioned name
// and logged with its byte count. The state becomes Ready and the tray shows the install entry.
TEST(Download, FreshInstallerIsVerifiedWrittenAndPrompted) {
  UpdateHarness h;
  const std::string bytes = random_bytes(70000);
  h.offer("1.2.0", bytes);
  check_for_update(h.updater());

  const fs::path file = h.updates() / "VeltoNote-1.2.0.exe";
  EXPECT_EQ(read(file), bytes);
  const std::string log = h.log();
  EXPECT_NE(log.find("update: downloading 1.2.0 ..."), std::string::npos);
  EXPECT_NE(log.find("update: download done version=1.2.0 bytes=70000"), std::string::npos);
  EXPECT_NE(log.find("update: ready version=1.2.0 path=" + file.string()), std::string::npos);
  EXPECT_EQ(h.updater()->state.load(), UpdateState::Ready);
  EXPECT_TRUE(h.wait_tray(ready_menu("重启安装 1.2.0")));

  std::optional<RecordedRequest> get = h.server.wait_for_request(2);
  ASSERT_TRUE(get);
  EXPECT_EQ(get->path, "/downloads/VeltoNote-1.2.0.exe");
  // The installer request carries the version as v=… and accepts any type, whereas the feed
  // request asked for JSON.
  EXPECT_EQ(get->query, "v=1.2.0");
  EXPECT_EQ(get->header("Accept"), "*/*");
  EXPECT_EQ(get->header("User-Agent"), "velto-note-desktop/1.0.0");
}

// A file already at the installer path with the announced bytes is reused: no request is made and
// the state goes straight to Ready with the prompt.
TEST(Download, VerifiedInstallerIsReusedWithoutARequest) {
  UpdateHarness h;
  const std::string bytes = random_bytes(5000);
  write(h.updates() / "VeltoNote-1.2.0.exe", bytes);
  write(h.updates() / "VeltoNote-1.1.0.exe", "older");
  h.offer("1.2.0", bytes);
  check_for_update(h.updater());
  EXPECT_EQ(h.log_count("update: reuse downloaded installer version=1.2.0 path=" +
                        (h.updates() / "VeltoNote-1.2.0.exe").string()),
            1u)
      << h.log();
  EXPECT_EQ(h.log_count("update: downloading"), 0u);
  EXPECT_EQ(h.installer_requests(), 0u);
  // Clean-up runs only before a download, so an older installer survives reuse.
  EXPECT_TRUE(fs::exists(h.updates() / "VeltoNote-1.1.0.exe"));  // no clean-up either
  EXPECT_EQ(h.updater()->state.load(), UpdateState::Ready);
  EXPECT_TRUE(h.wait_dialog());
}

TEST(Download, OneChangedByteMeansAFreshDownload) {
  UpdateHarness h;
  const std::string bytes = random_bytes(5000);
  std::string changed = bytes;
  // Flipping one bit changes the digest, which rules out reuse; the download overwrites the file.
  changed[2500] = static_cast<char>(changed[2500] ^ 1);
  write(h.updates() / "VeltoNote-1.2.0.exe", changed);
  h.offer("1.2.0", bytes);
  check_for_update(h.updater());
  EXPECT_EQ(h.log_count("update: reuse downloaded installer"), 0u);
  EXPECT_EQ(h.installer_requests(), 1u);
  EXPECT_EQ(read(h.updates() / "VeltoNote-1.2.0.exe"), bytes);
}

// Clean-up removes regular files whose names end in ".exe" in any letter case and have something
// before that ending: "..exe" goes, while ".exe" alone, extra suffixes and folders stay.
TEST(Download, CleanUpRemovesExeFilesInAnyCaseOnly) {
  UpdateHarness h;
  const char* removed[] = {"VeltoNote-1.1.0.exe", "old.EXE", "mixed.ExE", "..exe"};
  const char* kept[] = {"run-update.bat", ".exe", "notes.txt", "a.exe.part", "b.exec"};
  for (const char* name : removed) write(h.updates() / name, "x");
  for (const char* name : kept) write(h.updates() / name, "x");
  fs::create_directories(h.updates() / "folder.exe");
  h.offer("1.2.0", random_bytes(100));
  check_for_update(h.updater());
  for (const char* name : removed) EXPECT_FALSE(fs::exists(h.updates() / name)) << name;
  for (const char* name : kept) EXPECT_TRUE(fs::exists(h.updates() / name)) << name;
  EXPECT_TRUE(fs::is_directory(h.updates() / "folder.exe"));
  EXPECT_EQ(read(h.updates() / "VeltoNote-1.2.0.exe").size(), 100u);
}

struct BodyCase {
  const char* name;
  // A negative value serves fewer bytes than announced; a positive value serves more.
  int served_delta;  // bytes served minus the announced size
  const char* expected;
};

class BodyLength : public testing::TestWithParam<BodyCase> {};

// The digest matches the announced bytes, but the served length differs, so the reported failure
// is a size mismatch, never a digest one, and no file is written.
TEST_P(BodyLength, WrongLengthFailsBeforeAnyDigestAndWritesNothing) {
  UpdateHarness h;
  const std::string announced = random_bytes(1000);
  h.set_feed(feed_json("1.2.0", h.installer_url("1.2.0"), sha256_hex(announced), 1000));
  h.set_installer(random_bytes(static_cast<std::size_t>(1000 + GetParam().served_delta)));
  manual_check(h.updater());
  EXPECT_EQ(h.log_count(std::string("update: check failed: ") + GetParam().expected), 1u)
      << h.log();
  EXPECT_FALSE(fs::exists(h.updates() / "VeltoNote-1.2.0.exe"));
  EXPECT_EQ(h.updater()->state.load(), UpdateState::Idle);
  EXPECT_TRUE(h.wait_until(
      [&] { return h.notification_titles() == std::vector<std::string>{"检查更新失败"}; }));
  EXPECT_TRUE(h.wait_tray(idle_menu()));
}

// Reading stops one byte past the announced size, so 1 extra byte and 500000 extra bytes are both
// reported as "at least 1001".
INSTANTIATE_TEST_SUITE_P(
    Sizes, BodyLength,
    testing::Values(BodyCase{"one_short", -1, "size mismatch expected=1000 actual=999"},
                    BodyCase{"empty", -1000, "size mismatch expected=1000 actual=0"},
                    BodyCase{"one_long", 1, "size mismatch expected=1000 actual=at least 1001"},
                    BodyCase{"much_longer", 500000,
                             "size mismatch expected=1000 actual=at least 1001"}),
    [](const auto& info) { return std::string(info.param.name); });

// An upper-case digest with surrounding blanks still matches. On a mismatch the expected digest is
// quoted as the feed gave it, next to the computed lower-case one.
TEST(Download, UpperCaseDigestMatchesAndIsQuotedAsGiven) {
  UpdateHarness h;
  const std::string bytes = random_bytes(300);
  std::string upper = sha256_hex(bytes);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  h.set_feed(feed_json("1.2.0", h.installer_url("1.2.0"), " " + upper + "\n", 300));
  h.set_installer(bytes);
  check_for_update(h.updater());
  EXPECT_EQ(h.updater()->state.load(), UpdateState::Ready) << h.log();

  UpdateHarness m;
  const std::string other = random_bytes(300);
  m.set_feed(feed_json("1.3.0", m.installer_url("1.3.0"), upper, 300));
  m.set_installer(other);
  check_for_update(m.updater());
  EXPECT_EQ(m.log_count("update: check failed: sha256 mismatch expected=" + upper +
                        " actual=" + sha256_hex(other)),
            1u)
      << m.log();
  EXPECT_FALSE(fs::exists(m.updates() / "VeltoNote-1.3.0.exe"));
}

// A 404 on the installer is reported with its status text. Without LOCALAPPDATA the check fails
// before any installer request.
TEST(Download, StatusAndMissingFolderFailures) {
  UpdateHarness h;
  h.offer("1.2.0", "abc");
  h.set_installer("gone", 404);
  check_for_update(h.updater());
  EXPECT_EQ(h.log_count("update: check failed: download status 404 Not Found"), 1u) << h.log();

  HarnessConfig config;
  config.localappdata = false;
  UpdateHarness n(config);
  n.offer("1.2.0", "abc");
  check_for_update(n.updater());
  EXPECT_EQ(n.log_count("update: check failed: LOCALAPPDATA missing"), 1u) << n.log();
  EXPECT_EQ(n.installer_requests(), 0u);
}

TEST(Download, SlowBodyWithinTheDownloadTimeoutSucceeds) {
  // The client's own timeout would end this body (5 s of pauses); the download's longer one
  // replaces it for that request only. The feed still has the client's 4 s.
  HarnessConfig config;
  config.http_timeout = 4s;
  config.timings.download_timeout = kPatience;
  UpdateHarness h(config);
  const std::string bytes = random_bytes(4000);
  h.offer("1.2.0", bytes);
  // Six pieces with 1 s between them give 5 s of pauses, past the client's 4 s timeout but within
  // the download timeout.
  h.set_installer_pacing(6, 1s);
  check_for_update(h.updater());
  EXPECT_EQ(h.updater()->state.load(), UpdateState::Ready) << h.log();
  EXPECT_EQ(read(h.updates() / "VeltoNote-1.2.0.exe"), bytes);
}

TEST(Download, DownloadTimeoutEndsAStalledBody) {
  HarnessConfig config;
  config.timings.download_timeout = 300ms;
  UpdateHarness h(config);
  h.offer("1.2.0", random_bytes(4000));
  // The first 400 ms pause already exceeds the 300 ms download timeout.
  h.set_installer_pacing(4, 400ms);
  check_for_update(h.updater());
  EXPECT_EQ(h.updater()->state.load(), UpdateState::Idle);
  EXPECT_EQ(h.log_count("update: check failed: download "), 1u) << h.log();
}

struct FolderCase {
  const char* name;
  // Alters the harness before the check so that one step of the download fails.
  std::function<void(UpdateHarness&)> spoil;
  const char* failure;
};

class DownloadFolder : public testing::TestWithParam<FolderCase> {};

// Each folder or body failure ends the check with its own text, returns to Idle, and, since the
// check is manual, posts the failure notification.
TEST_P(DownloadFolder, FailureEndsTheCheckWithItsText) {
  UpdateHarness h;
  h.offer("1.2.0", random_bytes(500));
  GetParam().spoil(h);
  manual_check(h.updater());
  EXPECT_EQ(h.log_count(std::string("update: check failed: ") + GetParam().failure), 1u) << h.log();
  EXPECT_EQ(h.updater()->state.load(), UpdateState::Idle);
  EXPECT_TRUE(h.wait_until(
      [&] { return h.notification_titles() == std::vector<std::string>{"检查更新失败"}; }));
}

INSTANTIATE_TEST_SUITE_P(
    Failures, DownloadFolder,
    testing::Values(
        // A file where the data folder should be.
        FolderCase{"create_dir",
                   [](UpdateHarness& h) { write(h.updates().parent_path(), "not a folder"); },
                   "create updates dir: "},
        // A folder where the installer goes: clean-up leaves folders, the write fails.
        FolderCase{
            "write",
            [](UpdateHarness& h) { fs::create_directories(h.updates() / "VeltoNote-1.2.0.exe"); },
            "write installer: "},
        // The connection drops in the middle of the body.
        FolderCase{"body", [](UpdateHarness& h) { h.set_installer_pacing(2, 0ms, false); },
                   "download body: "}),
    [](const auto& info) { return std::string(info.param.name); });

// The version goes verbatim between the prefix and ".exe", spaces included. Separators, control
// characters, a drive colon, and the quote, percent, wildcard, pipe and angle-bracket characters
// all give no path.
TEST(InstallerPath, OnlyPlainNamesInsideTheFolder) {
  const fs::path dir = "/tmp/updates";
  EXPECT_EQ(*installer_path(dir, "1.2.0"), dir / "VeltoNote-1.2.0.exe");
  EXPECT_EQ(*installer_path(dir, " 1.2.0 "), dir / "VeltoNote- 1.2.0 .exe");
  for (const char* version : {"../../x", "a/b", "a\\b", "1.2.0\t", "\n1.2.0", "C:x", "a\"b",
                              "%PATH%", "a*b", "a?b", "a|b", "a<b"}) {
    EXPECT_FALSE(installer_path(dir, version)) << version;
  }
}

}  // namespace
}  // namespace velto::test
