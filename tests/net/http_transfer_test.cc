// Timeouts, body limits, cancellation, connection reuse and concurrent use.
#include <gtest/gtest.h>

#include <future>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/test_server.h"
#include "http_test_util.h"
#include "net/http_client.h"

namespace velto::net {
namespace {

using namespace std::chrono_literals;
using test::TestServer;

// Meant to fire on a stall, yet long enough for connect and headers on a busy machine.
constexpr auto kShortTimeout = 3s;
constexpr auto kLongStall = 2 * test::kPatience;  // ended early by the server's destructor
// Each pause of /slow; its whole body takes longer than kShortTimeout.
constexpr auto kSlowGap = 2s;

// Options with only the timeout set.
HttpClientOptions with_timeout(std::chrono::milliseconds timeout) {
  HttpClientOptions options;
  options.timeout = timeout;
  return options;
}

// A request that ends with "request cancelled" once stop is requested.
HttpRequest cancellable_by(const std::stop_source& stop) {
  HttpRequest request;
  request.stop = stop.get_token();
  return request;
}

// True when the error text contains "Timeout".
bool is_timeout(const std::string& error) { return error.find("Timeout") != std::string::npos; }

class HttpTransferTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.http().Get("/stall-head", [&](const httplib::Request&, httplib::Response& res) {
      // Holds the handler before any head is sent.
      server_.hold(kLongStall);
      res.set_content("late", "text/plain");
    });
    server_.http().Get("/stall-body", [&](const httplib::Request&, httplib::Response& res) {
      // The head and "hello" arrive, then a long stall before "never".
      server_.send_slowly(res, {"hello", "never"}, kLongStall);
    });
    server_.http().Get("/slow", [&](const httplib::Request&, httplib::Response& res) {
      // At least two 2 s gaps (4 s) exceed kShortTimeout's 3 s, so the whole body can't arrive
      // under the client's timeout.
      server_.send_slowly(res, {"one ", "two ", "three"}, kSlowGap);
    });
    server_.http().Get("/big", [](const httplib::Request&, httplib::Response& res) {
      // 100000 bytes, the size the max_bytes cases measure against.
      res.set_content(std::string(100'000, 'x'), "application/octet-stream");
    });
    server_.http().Get("/text", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content("hello " + req.get_param_value("n"), "text/plain");
    });
    server_.start();
  }

  std::string url(std::string_view path) const { return server_.base_url() + std::string(path); }

  TestServer server_;
};

TEST_F(HttpTransferTest, StalledHeadTimesOutAtSend) {
  HttpClient client = build_client(with_timeout(kShortTimeout));
  auto failed = client.get(url("/stall-head"));
  ASSERT_FALSE(failed);
  EXPECT_TRUE(is_timeout(failed.error())) << failed.error();
}

TEST_F(HttpTransferTest, StalledBodyTimesOutWhileReading) {
  HttpClient client = build_client(with_timeout(kShortTimeout));
  auto response = client.get(url("/stall-body"));
  ASSERT_TRUE(response) << response.error();
  EXPECT_EQ(response->status(), 200);
  auto body = response->read_body();
  ASSERT_FALSE(body);
  EXPECT_TRUE(is_timeout(body.error())) << body.error();
}

// The client's 3 s timeout fails "/slow". A request timeout of kPatience lets it finish. A third
// request without an override fails again.
TEST_F(HttpTransferTest, RequestTimeoutReplacesTheClients) {
  HttpClient client = build_client(with_timeout(kShortTimeout));

  auto too_slow = client.get(url("/slow"));
  ASSERT_TRUE(too_slow) << too_slow.error();
  EXPECT_FALSE(too_slow->read_body());

  HttpRequest request;
  request.timeout = test::kPatience;
  auto response = client.get(url("/slow"), request);
  ASSERT_TRUE(response) << response.error();
  auto body = response->read_body();
  ASSERT_TRUE(body) << body.error();
  EXPECT_EQ(*body, "one two three");

  // The override was for that request only.
  auto again = client.get(url("/slow"));
  ASSERT_TRUE(again) << again.error();
  EXPECT_FALSE(again->read_body());
}

TEST_F(HttpTransferTest, ShorterRequestTimeoutAlsoApplies) {
  HttpClient client = build_client(with_timeout(kLongStall));
  HttpRequest request;
  request.timeout = kShortTimeout;
  // The shorter per-request timeout wins over the client's kLongStall.
  auto failed = client.get(url("/stall-head"), request);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(is_timeout(failed.error())) << failed.error();
}

TEST_F(HttpTransferTest, ReadBodyStopsAtMaxBytes) {
  HttpClient client = build_client({});
  struct Case {
    std::size_t max;
    std::size_t expected;
  };
  // read_body(max) truncates without failing. A max of 0 gives an empty body, and 100001 still
  // gives the full 100000 bytes.
  for (const Case c : {Case{0, 0}, Case{10, 10}, Case{99'999, 99'999}, Case{100'000, 100'000},
                       Case{100'001, 100'000}}) {
    auto response = client.get(url("/big"));
    ASSERT_TRUE(response) << response.error();
    auto body = response->read_body(c.max);
    ASSERT_TRUE(body) << body.error();
    EXPECT_EQ(body->size(), c.expected) << "max " << c.max;
  }
}

TEST_F(HttpTransferTest, PiecesSeenInPlaceMakeUpTheReturnedBody) {
  HttpClient client = build_client({});
  for (const std::size_t max : {std::size_t{100'000}, std::size_t{100'001}, std::size_t{4'321}}) {
    auto response = client.get(url("/big"));
    ASSERT_TRUE(response) << response.error();
    std::string seen;
    const char* last_end = nullptr;
    bool in_place = true;
    // The callback sees each piece as it is read; their concatenation must equal the returned
    // body.
    auto body = response->read_body(max, max, [&](std::string_view piece) {
      // Each piece follows the one before in the same buffer: nothing was moved or copied.
      if (last_end != nullptr && piece.data() != last_end) in_place = false;
      last_end = piece.data() + piece.size();
      seen += piece;
    });
    ASSERT_TRUE(body) << body.error();
    EXPECT_EQ(seen, *body) << "max " << max;
    // For a max of 4321, the result is 4321 bytes; for 100001, it is 100000.
    EXPECT_EQ(body->size(), std::min<std::size_t>(max, 100'000));
    EXPECT_TRUE(in_place) << "max " << max;
  }
}

TEST_F(HttpTransferTest, MaxBytesEndsAnEndlessBodyAtOnce) {
  HttpClient client = build_client(with_timeout(kLongStall));
  auto response = client.get(url("/stall-body"));
  ASSERT_TRUE(response) << response.error();
  // With a max of 3, reading returns "hel" from the first piece "hello" without waiting through
  // the stall.
  auto body = std::async(std::launch::async, [&] { return response->read_body(3); });
  ASSERT_EQ(body.wait_for(test::kPatience), std::future_status::ready);
  auto text = body.get();
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(*text, "hel");
}

TEST_F(HttpTransferTest, CancelWhileWaitingForTheHead) {
  HttpClient client = build_client(with_timeout(kLongStall));
  std::stop_source stop;
  HttpRequest request = cancellable_by(stop);
  auto result =
      std::async(std::launch::async, [&] { return client.get(url("/stall-head"), request); });
  // The request has reached the handler, so the stop lands while waiting for the head.
  ASSERT_TRUE(server_.wait_for_request(1));
  stop.request_stop();
  ASSERT_EQ(result.wait_for(test::kPatience), std::future_status::ready);
  auto failed = result.get();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "request cancelled");
}

TEST_F(HttpTransferTest, CancelWhileReadingTheBody) {
  HttpClient client = build_client(with_timeout(kLongStall));
  std::stop_source stop;
  HttpRequest request = cancellable_by(stop);
  auto response = client.get(url("/stall-body"), request);
  ASSERT_TRUE(response) << response.error();
  auto body = std::async(std::launch::async, [&] { return response->read_body(); });
  // The stop may come before or during read_body; either way the read ends cancelled.
  stop.request_stop();
  ASSERT_EQ(body.wait_for(test::kPatience), std::future_status::ready);
  auto failed = body.get();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "request cancelled");
}

TEST_F(HttpTransferTest, AlreadyCancelledSendsNothing) {
  HttpClient client = build_client({});
  std::stop_source stop;
  // The stop is requested before get, so get fails without the server seeing any request.
  stop.request_stop();
  auto failed = client.get(url("/text"), cancellable_by(stop));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "request cancelled");
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(HttpTransferTest, DroppedResponseEndsItsTransfer) {
  HttpClient client = build_client(with_timeout(kLongStall));
  {
    auto response = client.get(url("/stall-body"));
    ASSERT_TRUE(response) << response.error();
  }
  // The next request must not be stuck behind the dropped transfer.
  auto next = client.get(url("/text?n=2"));
  ASSERT_TRUE(next) << next.error();
  EXPECT_EQ(body_or_error(*next), "hello 2");
}

TEST_F(HttpTransferTest, ReusesTheConnection) {
  HttpClient client = build_client({});
  HttpClient copy = client;
  // Copies share one connection pool: three requests go over a single connection.
  for (HttpClient* each : {&client, &copy, &client}) {
    auto response = each->get(url("/text?n=1"));
    ASSERT_TRUE(response) << response.error();
    EXPECT_EQ(body_or_error(*response), "hello 1");
  }
  EXPECT_EQ(server_.requests().size(), 3u);
  EXPECT_EQ(server_.connection_count(), 1u);
}

TEST_F(HttpTransferTest, CopiesWorkFromManyThreads) {
  HttpClient client = build_client({});
  const std::string base = url("/text?n=");
  std::vector<std::future<int>> workers;
  for (int t = 0; t < 4; ++t) {
    // Each worker captures its own copy of client by value.
    workers.push_back(std::async(std::launch::async, [client, base, t] {
      int ok = 0;
      for (int i = 0; i < 5; ++i) {
        const std::string n = std::to_string(t * 10 + i);
        auto response = client.get(base + n);
        // Only a matching body counts, so a response meant for another request counts as a
        // failure.
        if (response && body_or_error(*response) == "hello " + n) {
          ++ok;
        }
      }
      return ok;
    }));
  }
  for (auto& worker : workers) {
    EXPECT_EQ(worker.get(), 5);
  }
  // Four threads times five requests each.
  EXPECT_EQ(server_.requests().size(), 20u);
}

}  // namespace
}  // namespace velto::net
