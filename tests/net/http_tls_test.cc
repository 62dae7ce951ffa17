// HTTPS with test certificates, and the redirect policy.
#include <gtest/gtest.h>

#include <string>

#include "fixtures/test_server.h"
#include "fixtures/test_tls.h"
#include "http_test_util.h"
#include "net/http_client.h"

namespace velto::net {
namespace {

using test::TestServer;
using test::TestTls;

// The name the test certificate covers; test_resolve routes it to the local secure server.
constexpr const char* kHost = "download.velto.work";

class HttpTlsTest : public ::testing::Test {
 protected:
  // The certificate covers both names. secure_ uses tls_, which is declared first, so tls_ is
  // built before it.
  HttpTlsTest() : tls_({kHost, "localhost"}), secure_(tls_) {}

  void SetUp() override {
    // Reports whether this connection resumed an earlier TLS session.
    secure_.http().Get("/session", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(test::tls_session_resumed(req) ? "resumed" : "new", "text/plain");
    });
    secure_.http().Get("/x", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("secure", "text/plain");
    });
    // /hop/N redirects N more times, then answers.
    for (TestServer* server : {&secure_, &plain_}) {
      // The captured count drives the chain. For example, "/hop/2" redirects to "/hop/1", then to
      // "/hop/0", which answers "arrived" after two redirects.
      server->http().Get(R"(/hop/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
        const int left = std::stoi(req.matches[1]);
        if (left == 0) {
          res.set_content("arrived", "text/plain");
        } else {
          res.set_redirect("/hop/" + std::to_string(left - 1));
          res.set_content("moved on", "text/plain");  // never part of the final body
        }
      });
      // "/to?url=U&code=C" redirects to U with status C, or with 302 when code is absent.
      server->http().Get("/to", [](const httplib::Request& req, httplib::Response& res) {
        const std::string code = req.get_param_value("code");
        res.set_redirect(req.get_param_value("url"), code.empty() ? 302 : std::stoi(code));
      });
    }
    plain_.http().Get("/x", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("plain", "text/plain");
    });
    plain_.http().Get("/odd", [](const httplib::Request&, httplib::Response& res) {
      // A redirect status with no Location header.
      res.status = 302;
      res.set_content("no location", "text/plain");
    });
    secure_.start();
    plain_.start();
  }

  // Trusts the test CA and resolves kHost to secure_, so certificate checks are made against
  // kHost.
  HttpClientOptions trusting() const {
    HttpClientOptions options;
    options.test_ca_file = tls_.ca_file();
    options.test_resolve = {secure_.resolve_entry(kHost)};
    return options;
  }

  std::string secure_url(std::string_view path) const {
    return "https://" + std::string(kHost) + ":" + std::to_string(secure_.port()) +
           std::string(path);
  }

  TestTls tls_;
  TestServer secure_;
  TestServer plain_;
};

TEST_F(HttpTlsTest, HttpsWithTheTestCaAndResolveOverride) {
  HttpClient client = build_client(trusting());
  for (int i = 0; i < 2; ++i) {
    auto response = client.get(secure_url("/x"));
    ASSERT_TRUE(response) << response.error();
    EXPECT_EQ(response->status(), 200);
    EXPECT_EQ(body_or_error(*response), "secure");
  }
  // Two requests, one connection: keep-alive reuse works over TLS.
  EXPECT_EQ(secure_.connection_count(), 1u);
}

TEST_F(HttpTlsTest, NewConnectionsResumeTheTlsSession) {
  HttpClient client = build_client(trusting());
  // The second connection resumes the first one's session, so the copy must share the client's TLS
  // session state.
  HttpClient copy = client;
  // A response still held keeps its connection, so the next request needs a new one.
  auto first = client.get(secure_url("/session"));
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(body_or_error(*first), "new");
  auto second = copy.get(secure_url("/session"));
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(body_or_error(*second), "resumed");
  EXPECT_EQ(secure_.connection_count(), 2u);
}

TEST_F(HttpTlsTest, VerificationFailsWithoutTheTestCa) {
  HttpClientOptions options = trusting();
  // Only the test CA is dropped. The default trust can't verify the test certificate, so the
  // handshake fails and no request reaches a handler.
  options.test_ca_file.reset();
  HttpClient client = build_client(options);
  auto failed = client.get(secure_url("/x"));
  ASSERT_FALSE(failed);
  EXPECT_TRUE(secure_.requests().empty());
}

TEST_F(HttpTlsTest, VerificationFailsForANameNotInTheCertificate) {
  HttpClientOptions options = trusting();
  // Resolves a name the certificate lacks. The connection reaches the right server, yet
  // verification refuses it.
  options.test_resolve = {secure_.resolve_entry("other.velto.work")};
  HttpClient client = build_client(options);
  auto failed = client.get("https://other.velto.work:" + std::to_string(secure_.port()) + "/x");
  ASSERT_FALSE(failed);
  EXPECT_TRUE(secure_.requests().empty());
}

TEST_F(HttpTlsTest, HttpsNeverRedirectsToHttp) {
  HttpClient client = build_client(trusting());
  // The https server redirects to plain http. The client refuses that hop, and plain_ is never
  // contacted.
  auto failed = client.get(secure_url("/to?url=" + plain_.base_url() + "/x"));
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().starts_with("redirect refused")) << failed.error();
  EXPECT_EQ(secure_.requests().size(), 1u);
  EXPECT_TRUE(plain_.requests().empty());

  // A redirect from https to https is followed.
  auto allowed = client.get(secure_url("/to?url=" + secure_url("/x")));
  ASSERT_TRUE(allowed) << allowed.error();
  EXPECT_EQ(body_or_error(*allowed), "secure");
}

// "?" and "=" of an address carried in a query value.
std::string query_value(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '?') {
      out += "%3F";
    } else if (c == '=') {
      out += "%3D";
    } else {
      out += c;
    }
  }
  return out;
}

TEST_F(HttpTlsTest, ChainThatReachedHttpsNeverGoesBackToHttp) {
  HttpClient client = build_client(trusting());
  const std::string back_to_plain = secure_url("/to?url=" + plain_.base_url() + "/x");
  // The chain goes plain, then secure, then back to plain. The last hop is refused, even though
  // the chain began on http.
  auto failed = client.get(plain_.base_url() + "/to?url=" + query_value(back_to_plain));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "redirect refused: from https to http");
  EXPECT_EQ(plain_.requests().size(), 1u);  // the first hop only
  EXPECT_EQ(secure_.requests().size(), 1u);

  // Relative and scheme-relative addresses keep https.
  for (const std::string& next : {std::string("/x"), "//" + std::string(kHost) + ":" +
                                                         std::to_string(secure_.port()) + "/x"}) {
    const std::string hop = secure_url("/to?url=" + next);
    auto response = client.get(plain_.base_url() + "/to?url=" + query_value(hop));
    ASSERT_TRUE(response) << response.error();
    EXPECT_EQ(body_or_error(*response), "secure") << next;
  }
}

TEST_F(HttpTlsTest, HttpMayRedirectToHttps) {
  HttpClient client = build_client(trusting());
  // A redirect from http to https is followed.
  auto response = client.get(plain_.base_url() + "/to?url=" + secure_url("/x"));
  ASSERT_TRUE(response) << response.error();
  EXPECT_EQ(response->status(), 200);
  EXPECT_EQ(body_or_error(*response), "secure");
}

TEST_F(HttpTlsTest, FollowsEveryRedirectStatus) {
  HttpClient client = build_client({});
  // The six redirect statuses tried here are all followed to "/x".
  for (const char* code : {"300", "301", "302", "303", "307", "308"}) {
    auto response = client.get(plain_.base_url() + "/to?code=" + code + "&url=/x");
    ASSERT_TRUE(response) << response.error();
    EXPECT_EQ(response->status(), 200) << code;
    EXPECT_EQ(body_or_error(*response), "plain") << code;
  }
}

// "/hop/10" means ten redirects and succeeds; "/hop/11" needs an eleventh and fails, over both
// http and https.
TEST_F(HttpTlsTest, FollowsTenRedirectsButNotEleven) {
  HttpClient client = build_client(trusting());
  for (const std::string& base : {plain_.base_url(), secure_url("")}) {
    auto ten = client.get(base + "/hop/10");
    ASSERT_TRUE(ten) << ten.error();
    EXPECT_EQ(ten->status(), 200);
    EXPECT_EQ(body_or_error(*ten), "arrived");

    auto eleven = client.get(base + "/hop/11");
    ASSERT_FALSE(eleven);
    EXPECT_NE(eleven.error().find("redirect"), std::string::npos) << eleven.error();
  }
}

TEST_F(HttpTlsTest, RedirectWithoutLocationIsTheFinalResponse) {
  HttpClient client = build_client({});
  // With no Location, the 302 is handed back as the final response, body included.
  auto response = client.get(plain_.base_url() + "/odd");
  ASSERT_TRUE(response) << response.error();
  EXPECT_EQ(response->status(), 302);
  EXPECT_EQ(body_or_error(*response), "no location");
}

}  // namespace
}  // namespace velto::net
