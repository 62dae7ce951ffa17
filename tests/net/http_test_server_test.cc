// The local test servers other tests rely on.
#include <gtest/gtest.h>

#include <future>
#include <memory>

#include "fixtures/test_server.h"
#include "fixtures/test_tls.h"
#include "http_test_util.h"
#include "net/http_client.h"

namespace velto::net {
namespace {

using namespace std::chrono_literals;
using test::TestServer;
using test::TestTls;

// Registers "/hello", answering "hello" as text/plain.
void add_hello(TestServer& server) {
  server.http().Get("/hello", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("hello", "text/plain");
  });
}

// Destroys the server on another thread; true when that ends within `limit`.
bool stops_within(std::unique_ptr<TestServer> server, std::chrono::milliseconds limit) {
  // The lambda owns the server, so its destructor runs on the new thread when reset is called.
  auto stopped = std::async(std::launch::async, [s = std::move(server)]() mutable { s.reset(); });
  const bool in_time = stopped.wait_for(limit) == std::future_status::ready;
  // Waits even when late, so the server is gone before the verdict returns.
  stopped.wait();
  return in_time;
}

// After a response the client keeps its connections open; the destructor must close them itself
// rather than wait for the client to hang up.
TEST(TestServerTest, StopsAtOnceWhileClientsKeepConnectionsOpen) {
  TestTls tls;
  auto plain = std::make_unique<TestServer>();
  auto secure = std::make_unique<TestServer>(tls);
  add_hello(*plain);
  add_hello(*secure);
  plain->start();
  secure->start();
  // By name: Windows' Schannel checks a certificate from a CA file against names only.
  HttpClientOptions options;
  options.test_ca_file = tls.ca_file();
  // Maps "localhost" to the secure server's port for this client.
  options.test_resolve = {secure->resolve_entry("localhost")};
  HttpClient client = build_client(options);
  const std::string secure_base = "https://localhost:" + std::to_string(secure->port());
  for (const std::string& base : {plain->base_url(), secure_base}) {
    auto response = client.get(base + "/hello");
    ASSERT_TRUE(response) << response.error();
    EXPECT_EQ(body_or_error(*response), "hello");
  }
  // The client still holds both connections open.
  EXPECT_TRUE(stops_within(std::move(plain), 10s));
  EXPECT_TRUE(stops_within(std::move(secure), 10s));
}

TEST(TestServerTest, StopEndsAStalledHandler) {
  auto server = std::make_unique<TestServer>();
  TestServer& ref = *server;
  server->http().Get("/stall", [&ref](const httplib::Request&, httplib::Response& res) {
    // A 60 s gap between pieces is far past the 10 s limit, so the test passes only if stopping
    // cuts the pause short.
    ref.send_slowly(res, {"a", "b"}, 60s);
  });
  server->start();
  HttpClient client = build_client({});
  auto response = client.get(server->base_url() + "/stall");
  ASSERT_TRUE(response) << response.error();
  EXPECT_TRUE(stops_within(std::move(server), 10s));
}

TEST(TestServerTest, RecordsRequests) {
  TestServer server;
  add_hello(server);
  server.start();
  // Before any request, the wait must time out with nothing recorded.
  EXPECT_FALSE(server.wait_for_request(1, 10ms));

  HttpClient client = build_client({});
  HttpRequest request = with_headers({{"X-Org-Id", "org-1"}, {"Cookie", "a=1"}});
  auto response = client.get(server.base_url() + "/hello?unread=1&x=%20", request);
  ASSERT_TRUE(response) << response.error();

  auto recorded = server.wait_for_request(1);
  ASSERT_TRUE(recorded);
  EXPECT_EQ(recorded->method, "GET");
  EXPECT_EQ(recorded->path, "/hello");
  // The query is recorded raw: "%20" is not decoded.
  EXPECT_EQ(recorded->query, "unread=1&x=%20");
  // The header lookup ignores case.
  EXPECT_EQ(recorded->header("x-org-id"), "org-1");
  EXPECT_EQ(recorded->header("Cookie"), "a=1");
  // Built with default options, the client sends no User-Agent.
  EXPECT_FALSE(recorded->has_header("User-Agent"));
  EXPECT_EQ(server.requests().size(), 1u);
}

}  // namespace
}  // namespace velto::net
