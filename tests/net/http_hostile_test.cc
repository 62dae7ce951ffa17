// Servers that never finish: each transfer ends within the request's timeout with one failure.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <stop_token>
#include <string>

#include "fixtures/hostile_server.h"
#include "fixtures/test_server.h"
#include "fixtures/test_tls.h"
#include "http_test_util.h"
#include "net/http_client.h"

namespace velto::net {
namespace {

using namespace std::chrono_literals;
using test::HostileServer;
using Connection = test::HostileServer::Connection;

// Meant to fire, yet long enough for connect and headers on a busy machine (BodyDrip needs
// the head in time).
constexpr auto kTimeout = 2s;
// Room for a loaded machine (sanitizers, two cores) beyond the timeout itself.
constexpr auto kSlack = test::kPatience;

// Options with only the timeout set; every other field keeps its default.
HttpClientOptions with_timeout(std::chrono::milliseconds timeout) {
  HttpClientOptions options;
  options.timeout = timeout;
  return options;
}

// The failure of sending to `url`, or of reading its body when the head arrived; the whole
// request must be over within the timeout.
std::string failure_of(const HttpClient& client, const std::string& url, HttpRequest request = {}) {
  // Runs the request on its own thread, so a transfer that never ends is reported as a failure
  // instead of silently hanging the suite. The lambda captures by reference, which is why
  // outcome.get below still waits for it.
  auto outcome = std::async(std::launch::async, [&]() -> std::string {
    auto response = client.get(url, request);
    if (!response) return "send: " + response.error();
    auto body = response->read_body();
    return body ? "no failure" : "body: " + body.error();
  });
  // The wait is bounded by the client's own timeout plus slack for a slow machine.
  if (outcome.wait_for(kTimeout + kSlack) != std::future_status::ready) {
    ADD_FAILURE() << "still running after the timeout: " << url;
  }
  return outcome.get();
}

// A status line, then numbered header lines of about 1 KB each without end, until the connection
// closes. The head never completes, so the client has to give up at send.
void endless_headers(Connection& c) {
  if (!c.read_head() || !c.send("HTTP/1.1 200 OK\r\n")) return;
  const std::string pad = ": " + std::string(1000, 'a') + "\r\n";
  for (int n = 0; c.send("X-Pad-" + std::to_string(n) + pad); ++n) {
  }
}

// One header line that never ends, written in 64 KiB pieces until the connection closes.
void huge_header_line(Connection& c) {
  if (!c.read_head() || !c.send("HTTP/1.1 200 OK\r\nX-Big: ")) return;
  const std::string chunk(64 * 1024, 'a');
  while (c.send(chunk)) {
  }
}

// Interim 100 responses repeated forever, so the final response never comes.
void endless_interim_responses(Connection& c) {
  if (!c.read_head()) return;
  while (c.send("HTTP/1.1 100 Continue\r\n\r\n")) {
  }
}

// Bytes keep coming every 20 ms, so the connection is never idle but the head never completes;
// only the overall timeout can end it.
void header_drip(Connection& c) {
  if (!c.read_head()) return;
  for (int n = 0; c.send(n == 0 ? "HTTP/1.1 200 OK\r\n" : "X-Drip: 1\r\n"); ++n) {
    // A failed pause ends the behaviour just as a failed send does.
    if (!c.pause(20ms)) return;
  }
}

// A complete head announcing a huge Content-Length, then one byte every 20 ms. get succeeds and
// the timeout hits in read_body.
void body_drip(Connection& c) {
  if (!c.read_head() || !c.send("HTTP/1.1 200 OK\r\nContent-Length: 1000000000\r\n\r\n")) return;
  while (c.send("x") && c.pause(20ms)) {
  }
}

// A redirect whose body never ends: curl reads it to keep the connection, storing nothing.
void endless_redirect_body(Connection& c) {
  if (!c.read_head() ||
      !c.send("HTTP/1.1 302 Found\r\nLocation: /next\r\nContent-Length: 1000000000000\r\n\r\n")) {
    return;
  }
  // Keeps writing until the connection closes, so the client must leave the redirect within the
  // timeout even though it stores none of the body.
  const std::string chunk(64 * 1024, 'r');
  while (c.send(chunk)) {
  }
}

// Accepts the connection and sends nothing.
void silent(Connection& c) { c.hold(); }

// A server behaviour and the prefix its failure must start with: "send: " or "body: ", as
// failure_of labels them.
struct Hostile {
  const char* name;
  void (*behaviour)(Connection&);
  const char* failure_start;
};

void PrintTo(const Hostile& c, std::ostream* os) { *os << c.name; }

class HttpHostileTest : public ::testing::TestWithParam<Hostile> {};

TEST_P(HttpHostileTest, EndsWithinTheTimeout) {
  HostileServer server(GetParam().behaviour);
  HttpClient client = build_client(with_timeout(kTimeout));
  const std::string failure = failure_of(client, server.base_url() + "/x");
  EXPECT_TRUE(failure.starts_with(GetParam().failure_start)) << failure;
}

INSTANTIATE_TEST_SUITE_P(
    Servers, HttpHostileTest,
    ::testing::Values(Hostile{"EndlessHeaders", endless_headers, "send: "},
                      Hostile{"HugeHeaderLine", huge_header_line, "send: "},
                      Hostile{"EndlessInterimResponses", endless_interim_responses, "send: "},
                      Hostile{"HeaderDrip", header_drip, "send: Timeout was reached"},
                      Hostile{"BodyDrip", body_drip, "body: Timeout was reached"},
                      Hostile{"EndlessRedirectBody", endless_redirect_body, "send: "},
                      Hostile{"SilentAfterConnect", silent, "send: Timeout was reached"}),
    [](const auto& info) { return std::string(info.param.name); });

// "/loop" redirects to itself. The server sees the first request plus ten followed redirects, 11
// in all, before the client fails. The timeout is raised so that these round trips don't hit it.
TEST(HttpHostileTest, RedirectLoopEndsAtTheLimit) {
  test::TestServer server;
  server.http().Get(
      "/loop", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/loop"); });
  server.start();
  HttpClient client = build_client(with_timeout(kTimeout + kSlack));
  const std::string failure = failure_of(client, server.base_url() + "/loop");
  EXPECT_NE(failure.find("redirect"), std::string::npos) << failure;
  EXPECT_EQ(server.requests().size(), 11u);
}

// The server accepts and never answers, so the TLS handshake stalls. test_resolve points kHost at
// that server and test_ca_file trusts its certificate.
class HttpStalledTlsTest : public ::testing::Test {
 protected:
  static constexpr const char* kHost = "download.velto.work";

  HttpClient client(std::chrono::milliseconds timeout) const {
    HttpClientOptions options = with_timeout(timeout);
    options.test_ca_file = tls_.ca_file();
    options.test_resolve = {server_.resolve_entry(kHost)};
    return build_client(options);
  }
  std::string url() const {
    return "https://" + std::string(kHost) + ":" + std::to_string(server_.port()) + "/x";
  }

  // Declared before server_, so it is built first.
  test::TestTls tls_{{kHost}};
  HostileServer server_{silent};
};

TEST_F(HttpStalledTlsTest, HandshakeThatNeverAnswersTimesOut) {
  const std::string failure = failure_of(client(kTimeout), url());
  EXPECT_TRUE(failure.starts_with("send: Timeout was reached")) << failure;
}

TEST_F(HttpStalledTlsTest, HandshakeThatNeverAnswersCanBeCancelled) {
  std::stop_source stop;
  HttpRequest request;
  request.stop = stop.get_token();
  // The timeout is twice kPatience, so only cancellation can end the request within the kPatience
  // wait below.
  HttpClient slow = client(2 * test::kPatience);
  auto outcome = std::async(std::launch::async, [&] { return slow.get(url(), request); });
  // Waits until the TCP connection exists, so the stop lands during the handshake rather than
  // before connect.
  ASSERT_TRUE(server_.wait_for_connections(1));
  stop.request_stop();
  ASSERT_EQ(outcome.wait_for(test::kPatience), std::future_status::ready);
  auto failed = outcome.get();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "request cancelled");
}

}  // namespace
}  // namespace velto::net
