/*
 * Backs the poll tests' harness. A global environment points APPDATA at a temporary folder so the
 * program's log file lands where log_messages() and clear_log() can read and remove it. Builders
 * turn items and org ids into the JSON bodies the fake service serves, and FakeService answers the
 * two API paths from reply lists that tests replace at will. ShellHarness starts a headless app
 * with notifications and preset cookies, clearing the log first so each test reads only its own
 * lines.
 */
#include "poll_harness.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "base/utf16.h"
#include "fixtures/temp_folder.h"
#include "fixtures/test_env.h"

namespace velto::test {
namespace {

// A function-local static, so the folder is reachable from the environment and from log_path()
// whatever order globals are built in.
std::optional<TempFolder>& app_data() {
  static std::optional<TempFolder> folder;
  return folder;
}

// Set once, before any test starts a thread that could read the variable.
class LogFolder : public ::testing::Environment {
 public:
  // Runs once before any test; log_path() depends on it, since it dereferences the folder.
  void SetUp() override {
    app_data().emplace("poll-tests");
    test::set_env("APPDATA", path_to_utf8(app_data()->path()));
  }
  void TearDown() override { app_data().reset(); }
};

[[maybe_unused]] ::testing::Environment* const kLogFolder =
    ::testing::AddGlobalTestEnvironment(new LogFolder);

// Only valid between LogFolder's SetUp and TearDown, while the folder exists.
std::filesystem::path log_path() {
  return app_data()->path() / "velto-note-desktop" / "logs" / "desktop.log";
}

}  // namespace

std::vector<std::string> log_messages() {
  std::ifstream in(log_path(), std::ios::binary);
  std::vector<std::string> messages;
  std::string line;
  while (std::getline(in, line)) {
    // Drops everything up to the first space, the time stamp; a line with no space is kept whole.
    const auto blank = line.find(' ');
    messages.push_back(blank == std::string::npos ? line : line.substr(blank + 1));
  }
  return messages;
}

void clear_log() {
  // A missing log file is not a failure here, so the error is discarded.
  std::error_code ignored;
  std::filesystem::remove(log_path(), ignored);
}

ServiceAddress address_at(const std::string& base) {
  Result<ServiceAddress> address = ServiceAddress::parse(base);
  // Throws instead of returning an error, so a test with a bad base fails at once.
  if (!address) throw std::runtime_error(address.error());
  return std::move(*address);
}

std::string orgs_body(const std::vector<std::string>& ids) {
  nlohmann::json orgs = nlohmann::json::array();
  for (const std::string& id : ids) orgs.push_back({{"id", id}});
  return nlohmann::json{{"orgs", orgs}}.dump();
}

std::string inbox_body(const std::vector<InboxItem>& items) {
  nlohmann::json list = nlohmann::json::array();
  for (const InboxItem& item : items) {
    list.push_back({{"delivery_id", item.delivery_id},
                    {"title", item.title},
                    {"body", item.body},
                    {"preview", item.preview},
                    {"unread", item.unread}});
  }
  return nlohmann::json{{"items", list}}.dump();
}

// The preview is left empty and the unread flag at InboxItem's default.
std::vector<InboxItem> unread_items(const std::string& prefix, int count) {
  std::vector<InboxItem> items;
  for (int i = 0; i < count; ++i) {
    const std::string id = prefix + std::to_string(i);
    InboxItem item;
    item.delivery_id = id;
    item.title = "title " + id;
    item.body = "body " + id;
    items.push_back(std::move(item));
  }
  return items;
}

FakeService::FakeService() {
  // Each handler takes its reply and counter under the lock; the inbox handler also copies the
  // hook and runs it outside the lock, so a blocking hook does not hold up counter reads.
  server_.http().Get("/api/orgs", [this](const httplib::Request&, httplib::Response& res) {
    Reply reply;
    {
      std::lock_guard lock(mutex_);
      reply = next(orgs_, orgs_count_);
    }
    res.status = reply.status;
    res.set_content(reply.body, "application/json");
  });
  server_.http().Get("/api/inbox", [this](const httplib::Request&, httplib::Response& res) {
    Reply reply;
    std::function<void(int)> hook;
    int number = 0;
    {
      std::lock_guard lock(mutex_);
      reply = next(inbox_, inbox_count_);
      hook = before_inbox_;
      // next() has already advanced the counter, so the first inbox request gets number 1.
      number = inbox_count_;
    }
    if (hook) hook(number);
    res.status = reply.status;
    res.set_content(reply.body, "application/json");
  });
  server_.start();
}

// The index is the count before the increment: with replies {A, B}, requests 1, 2 and 3 get A, B
// and B.
Reply FakeService::next(std::vector<Reply>& replies, int& count) {
  const std::size_t index = static_cast<std::size_t>(count);
  ++count;
  return index < replies.size() ? replies[index] : replies.back();
}

// Replacing the replies restarts the count, so orgs_count() counts only requests since the last
// call.
void FakeService::orgs(std::vector<Reply> replies) {
  std::lock_guard lock(mutex_);
  orgs_ = std::move(replies);
  orgs_count_ = 0;
}

void FakeService::inbox(std::vector<Reply> replies) {
  std::lock_guard lock(mutex_);
  inbox_ = std::move(replies);
  inbox_count_ = 0;
}

void FakeService::before_inbox(std::function<void(int)> hook) {
  std::lock_guard lock(mutex_);
  before_inbox_ = std::move(hook);
}

int FakeService::orgs_count() const {
  std::lock_guard lock(mutex_);
  return orgs_count_;
}

int FakeService::inbox_count() const {
  std::lock_guard lock(mutex_);
  return inbox_count_;
}

ShellHarness::ShellHarness(bool with_main_window) {
  // Removes the previous test's log before this app starts writing its own lines.
  clear_log();
  shell::AppContext context;
  context.identifier = "work.velto.poll-tests";
  const bool built = running_.build(
      [with_main_window](shell::App& app) -> Status {
        // Without a main window the set-up builds nothing.
        if (!with_main_window) return {};
        Result<net::Url> url = net::Url::parse("http://127.0.0.1:9/");
        if (!url) return fail(url.error());
        shell::WebviewWindowSpec spec{"main", *url, "青禾笺"};
        Result<shell::WebviewWindow> built = app.build_webview_window(spec);
        if (!built) return fail(built.error());
        return {};
      },
      [](shell::Builder& builder) { builder.notifications(); }, std::move(context));
  // A harness that cannot build cannot run any test, so the program stops.
  if (!built) std::abort();
  // Cookies are set before run so the first cycle already finds them.
  driver().set_cookies({{"session", "s3cr3t-value"}, {"csrftoken", "tok=en"}});
  running_.run();
  // A slow set-up is reported as a test failure without ending the test.
  if (!running_.ready(kPatience)) {
    ADD_FAILURE() << "set-up did not finish";
  }
}

}  // namespace velto::test
