// The installed build's update under Wine, end to end: the feed and the installer come from a
// TLS site on 127.0.0.1 that the test trusts through its CA file, the download is verified,
// the prompt is answered "install", and the launcher script really runs through cmd and starts
// the stand-in installer with /S while the application ends with 0.
//
// The site (update_server.py) runs on the Linux side: Wine starts Linux programs, and Wine
// processes share the loopback. Under Wine 8 the script's quoted `for /d` line finds nothing,
// so the restart of the installed program is not checked here.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <windows.h>

#include <commctrl.h>

#include <mutex>
#include <thread>

#include "app/quit_flag.h"
#include "base/env.h"
#include "base/files.h"
#include "base/semver.h"
#include "base/sha256.h"
#include "base/utf16.h"
#include "base/wide_win32.h"
#include "main/tray.h"
#include "shell/app.h"
#include "shell/headless/driver.h"
#include "shell/win32/task_dialogs.h"
#include "shell/win32/win32_backend.h"
#include "update/updater_start.h"
#include "win32/win32_test_util.h"
#include "update/launcher_script.h"

namespace velto {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using test::kLauncherScript;

// Wine's own path conversions; absent on Windows.
using UnixToDos = wchar_t*(__cdecl*)(const char*);
using DosToUnix = char*(__cdecl*)(const wchar_t*);

struct WinePaths {
  UnixToDos to_dos = nullptr;
  DosToUnix to_unix = nullptr;

  WinePaths() {
    HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
    to_dos = reinterpret_cast<UnixToDos>(
        reinterpret_cast<void*>(::GetProcAddress(kernel, "wine_get_dos_file_name")));
    to_unix = reinterpret_cast<DosToUnix>(
        reinterpret_cast<void*>(::GetProcAddress(kernel, "wine_get_unix_file_name")));
  }
  bool available() const { return to_dos != nullptr && to_unix != nullptr; }
  fs::path dos(const std::string& unix_path) const {
    wchar_t* converted = to_dos(unix_path.c_str());
    fs::path out = converted != nullptr ? fs::path(converted) : fs::path();
    ::HeapFree(::GetProcessHeap(), 0, converted);
    return out;
  }
  std::string unix(const fs::path& path) const {
    char* converted = to_unix(path.c_str());
    std::string out = converted != nullptr ? converted : "";
    ::HeapFree(::GetProcessHeap(), 0, converted);
    return out;
  }
};

// Environment variables set for the test and restored after it.
class Environment {
 public:
  void set(const std::string& name, const std::string& value) {
    const std::optional<std::string> old = env_utf8(name.c_str());
    saved_.emplace_back(name, old);
    ::SetEnvironmentVariableW(to_wide(name).c_str(), to_wide(value).c_str());
  }
  ~Environment() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      ::SetEnvironmentVariableW(to_wide(it->first).c_str(),
                                it->second ? to_wide(*it->second).c_str() : nullptr);
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// The download site on the Linux side, stopped at the end.
class DownloadSite {
 public:
  DownloadSite(const WinePaths& wine, const fs::path& folder, const fs::path& installer)
      : folder_(folder) {
    const fs::path python = wine.dos(VELTO_TEST_PYTHON3);
    std::wstring line = L"\"" + python.native() + L"\" \"" +
                        to_wide(VELTO_SOURCE_DIR "/tests/win32/update_server.py") +
                        L"\" --version 1.2.0 --dir \"" + to_wide(wine.unix(folder)) +
                        L"\" --installer \"" + to_wide(wine.unix(installer)) + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(python.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                          &startup, &process)) {
      return;
    }
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);  // a Linux program: its handle says nothing about it
    // It writes ready.json once it listens.
    const auto deadline = std::chrono::steady_clock::now() + test::kPatience;
    while (!fs::exists(folder / "ready.json") && std::chrono::steady_clock::now() < deadline) {
      ::Sleep(20);
    }
    const Result<std::string> ready = read_file(folder / "ready.json");
    if (!ready) return;
    const nlohmann::json parsed = nlohmann::json::parse(*ready);
    port_ = parsed.at("port").get<int>();
    ca_file_ = wine.dos(parsed.at("ca").get<std::string>());
    other_ca_file_ = wine.dos(parsed.at("other_ca").get<std::string>());
    resolve_ = "download.velto.work:" + std::to_string(port_) + ":127.0.0.1";
  }
  ~DownloadSite() {
    if (port_ == 0) return;
    net::HttpClientOptions options;
    options.test_ca_file = path_to_utf8(ca_file_);
    options.test_resolve = {resolve_};
    Result<net::HttpClient> client = net::HttpClient::build(options);
    if (client) (void)client->get(url("/stop"));
  }
  bool running() const { return port_ != 0; }
  std::string url(const std::string& path) const {
    return "https://download.velto.work:" + std::to_string(port_) + path;
  }
  const fs::path& ca_file() const { return ca_file_; }
  const fs::path& other_ca_file() const { return other_ca_file_; }
  const std::string& resolve() const { return resolve_; }
  std::vector<std::string> requests() const {
    const Result<std::string> text = read_file(folder_ / "requests.txt");
    std::vector<std::string> lines;
    if (!text) return lines;
    std::string_view rest = *text;
    while (!rest.empty()) {
      const std::size_t end = rest.find('\n');
      lines.emplace_back(rest.substr(0, end).substr(0, rest.substr(0, end).find('?')));
      rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    }
    return lines;
  }

 private:
  fs::path folder_;
  int port_ = 0;
  fs::path ca_file_;
  fs::path other_ca_file_;
  std::string resolve_;
};

// An installed program folder, data folders with blanks and Chinese in their paths, the
// download site and the stand-in installer's record; the environment set for the run.
class InstalledUpdate : public testing::Test {
 protected:
  void SetUp() override {
    if (!wine_.available()) GTEST_SKIP() << "the download site runs on the Linux side of Wine";
    ASSERT_TRUE(create_dirs(program_));
    ASSERT_TRUE(write_file(program_ / "uninstall.exe", "x"));
    const Result<std::string> peer = read_file(test::peer_program());
    ASSERT_TRUE(peer);
    installer_bytes_ = *peer;
    ASSERT_TRUE(write_file(site_folder_.path() / "installer.bin", installer_bytes_));
    site_.emplace(wine_, site_folder_.path(), site_folder_.path() / "installer.bin");
    ASSERT_TRUE(site_->running()) << "update_server.py did not start";
    env_.set("APPDATA", path_to_utf8(root_.path() / "roaming"));
    env_.set("LOCALAPPDATA", path_to_utf8(local_));
    env_.set("VELTO_TEST_INSTALLER_RECORD", path_to_utf8(record_));
    env_.set("VELTO_TEST_INSTALLER_EVENT", installer_ran_.name());
  }
  void TearDown() override { QUIT_REQUESTED.store(false); }

  // The application with the tray and the updater, checking at once; not yet running.
  Result<shell::App> build(std::shared_ptr<shell::Backend> backend,
                           std::optional<fs::path> ca_file = std::nullopt) const {
    UpdaterOptions options;
    options.timings.first_check_delay = 0ms;
    options.program_dir = program_;
    options.test_ca_file = path_to_utf8(ca_file.value_or(site_->ca_file()));
    options.test_resolve = {site_->resolve()};
    shell::AppContext context;
    context.identifier = "work.velto.note.update-flow-test";
    context.package.name = "velto-note-desktop";
    context.package.version = *Version::parse("1.0.0");
    shell::Builder builder(std::move(backend));
    builder.notifications().dialogs().autostart().setup(
        [options, feed_url = site_->url("/downloads/version")](shell::App& app) -> Status {
          Result<TrayItems> items = create_tray(app);
          if (!items) return fail(items.error());
          init_updater(app, std::move(*items), feed_url, options);
          return {};
        });
    return builder.build(std::move(context));
  }

  fs::path updates() const { return local_ / "velto-note-desktop" / "updates"; }

  // What the run left: the verified installer, the launcher byte for byte, the two requests,
  // the installer started by the launcher with /S, and the log of it all.
  void expect_installed() const {
    EXPECT_EQ(read_file(updates() / "VeltoNote-1.2.0.exe"), installer_bytes_);
    EXPECT_EQ(read_file(updates() / "run-update.bat"), std::string(kLauncherScript));
    EXPECT_EQ(site_->requests(),
              (std::vector<std::string>{"/downloads/version", "/downloads/VeltoNote-1.2.0.exe"}));
    // The script waits about three seconds, then runs the installer from its own folder.
    ASSERT_TRUE(installer_ran_.wait()) << "the launcher did not run the installer";
    EXPECT_EQ(test::read_fields(record_), std::vector<std::string>{"/S"});
    const Result<std::string> log =
        read_file(root_.path() / "roaming" / "velto-note-desktop" / "logs" / "desktop.log");
    ASSERT_TRUE(log);
    EXPECT_NE(log->find("update: download done version=1.2.0 bytes=" +
                        std::to_string(installer_bytes_.size())),
              std::string::npos);
    EXPECT_NE(log->find("update: prompt answered accepted=true"), std::string::npos);
    EXPECT_NE(log->find("update: installer spawned, exiting current process"), std::string::npos);
  }

  const WinePaths wine_;
  test::TempFolder root_{"青禾 更新"};
  test::TempFolder site_folder_{"site"};
  const fs::path program_ = root_.path() / "program";
  const fs::path local_ = root_.path() / path_from_utf8("local 本地");
  const fs::path record_ = root_.path() / "installer-args.bin";
  std::string installer_bytes_;
  std::optional<DownloadSite> site_;
  const test::NamedEvent installer_ran_;
  Environment env_;
};

// The trust is real: with only an unrelated CA the feed's handshake fails and nothing is
// downloaded (without a CA file Wine would accept any certificate).
TEST_F(InstalledUpdate, ASiteTheTestDoesNotTrustIsRefused) {
  shell::headless::Headless headless = shell::headless::make_headless();
  Result<shell::App> app = build(headless.backend, site_->other_ca_file());
  ASSERT_TRUE(app) << app.error();
  std::thread loop([a = *app]() mutable { a.run(); });
  const fs::path log_file =
      root_.path() / "roaming" / "velto-note-desktop" / "logs" / "desktop.log";
  const auto logged = [&](const std::string& needle) {
    const Result<std::string> log = read_file(log_file);
    return log && log->find(needle) != std::string::npos;
  };
  EXPECT_TRUE(headless.driver->wait_until(
      [&] { return logged("update: check failed: feed send: "); }, test::kPatience));
  (void)app->run_on_main_thread([a = *app] { a.exit(0); });
  loop.join();
  EXPECT_TRUE(headless.driver->open_dialogs().empty());
  EXPECT_FALSE(fs::exists(updates() / "VeltoNote-1.2.0.exe"));
}

// The headless backend shows what the updater asked for: the prompt and the one process start.
TEST_F(InstalledUpdate, HeadlessBackendRecordsTheLauncherStart) {
  shell::headless::Headless headless = shell::headless::make_headless();
  headless.driver->set_real_process_start(true);
  Result<shell::App> app = build(headless.backend);
  ASSERT_TRUE(app) << app.error();
  std::thread loop([a = *app]() mutable { a.run(); });

  const auto open_dialog = [&] {
    std::vector<shell::headless::DialogView> open = headless.driver->open_dialogs();
    return open.empty() ? std::optional<shell::headless::DialogView>() : open.front();
  };
  const bool prompted =
      headless.driver->wait_until([&] { return open_dialog().has_value(); }, test::kPatience);
  EXPECT_TRUE(prompted) << "no install prompt";
  if (prompted) {
    EXPECT_TRUE(headless.driver->answer_dialog(open_dialog()->id,
                                               {shell::DialogAnswer::Kind::Custom, "立即安装"}));
  }
  const std::optional<int> exit_code = headless.driver->wait_exit(test::kPatience);
  EXPECT_EQ(exit_code, 0);
  if (!exit_code) (void)app->run_on_main_thread([a = *app] { a.exit(1); });
  loop.join();

  const std::vector<shell::headless::ProcessStart> started = headless.driver->processes();
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0].program, "cmd");
  EXPECT_EQ(started[0].args,
            (std::vector<std::string>{"/C", path_to_utf8(updates() / "run-update.bat")}));
  expect_installed();
}

// The Windows backend: a balloon, the task dialog clicked as a user would, the loop ending
// with 0.
TEST_F(InstalledUpdate, Win32BackendTaskDialogAnsweredInstall) {
  std::optional<int> exit_code;
  std::optional<shell::App> running;
  std::mutex mutex;
  std::thread loop([&] {
    Result<shell::App> app = build(std::make_shared<shell::win32::Win32Backend>());
    if (!app) {
      ADD_FAILURE() << app.error();
      return;
    }
    {
      std::lock_guard lock(mutex);
      running = *app;
    }
    exit_code = app->run();
  });
  // The dialog, found by its class and title, and its accepting button pressed.
  const std::wstring title = to_wide("青禾笺可以升级了");
  HWND dialog = nullptr;
  const auto deadline = std::chrono::steady_clock::now() + test::kPatience;
  while (dialog == nullptr && std::chrono::steady_clock::now() < deadline) {
    dialog = ::FindWindowW(L"#32770", title.c_str());
    if (dialog == nullptr) ::Sleep(20);
  }
  EXPECT_NE(dialog, nullptr) << "no install prompt";
  if (dialog != nullptr) {
    ::SendMessageW(dialog, TDM_CLICK_BUTTON, shell::win32::TaskDialogs::kAcceptButton, 0);
  } else {
    std::lock_guard lock(mutex);
    if (running) (void)running->run_on_main_thread([a = *running] { a.exit(1); });
  }
  loop.join();
  EXPECT_EQ(exit_code, 0);
  expect_installed();
}

}  // namespace
}  // namespace velto
