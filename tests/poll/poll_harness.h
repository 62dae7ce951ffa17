#pragma once
// What the notifier's tests share: a headless shell with the main window, a local service
// that answers "/api/orgs" and "/api/inbox", and the lines the program logged.
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "app/service_address.h"
#include "fixtures/running_app.h"
#include "fixtures/test_server.h"
#include "poll/inbox_records.h"

namespace velto::test {

// The messages logged since the last clear_log(), without their seconds. APPDATA points at a
// fresh folder for the whole test program.
std::vector<std::string> log_messages();
void clear_log();

struct Reply {
  int status = 200;
  std::string body;
};

std::string orgs_body(const std::vector<std::string>& ids);
std::string inbox_body(const std::vector<InboxItem>& items);
// Unseen unread items "prefix0", "prefix1", ... with titles and bodies.
std::vector<InboxItem> unread_items(const std::string& prefix, int count);

// The service's addresses under a base the test knows to be valid (throws otherwise).
ServiceAddress address_at(const std::string& base);

// Answers each path with its replies in order; the last one repeats.
class FakeService {
 public:
  FakeService();
  void orgs(std::vector<Reply> replies);
  void inbox(std::vector<Reply> replies);
  // Runs in the inbox handler before it answers, with the request's number (from 1).
  void before_inbox(std::function<void(int)> hook);

  std::string base_url() const { return server_.base_url(); }
  ServiceAddress address() const { return address_at(base_url()); }
  int orgs_count() const;
  int inbox_count() const;
  std::vector<RecordedRequest> requests() const { return server_.requests(); }
  TestServer& server() { return server_; }

 private:
  Reply next(std::vector<Reply>& replies, int& count);

  mutable std::mutex mutex_;
  std::vector<Reply> orgs_{{200, R"({"orgs":[{"id":"org-0001-aaaa"}]})"}};
  std::vector<Reply> inbox_{{200, R"({"items":[]})"}};
  int orgs_count_ = 0;
  int inbox_count_ = 0;
  std::function<void(int)> before_inbox_;
  TestServer server_;
};

// The running application with notifications, the main window "main" unless told otherwise,
// and cookies for every web view.
class ShellHarness {
 public:
  explicit ShellHarness(bool with_main_window = true);

  shell::App& app() { return *running_.app; }
  shell::headless::Driver& driver() { return running_.driver(); }

 private:
  RunningApp running_{RunningApp::Unbuilt{}};
};

}  // namespace velto::test
