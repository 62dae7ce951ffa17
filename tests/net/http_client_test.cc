/*
 * Checks the HTTP client against real local servers. It covers the exact bytes of a request head,
 * refusal of header names and values that would break the head's line framing, build-time
 * rejection of a bad user agent, statuses and bodies, the status-text table, connect and URL
 * failures, how an address is normalised before sending, and a body cut short by the server.
 * Raw-server tests read back what arrived on the socket with wait_for_head and split it with
 * head_lines, so they compare wire lines, not parsed headers. Each test builds its own client
 * through build_client, which aborts the binary if building fails.
 */
#include "net/http_client.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures/test_server.h"
#include "fixtures/test_server_raw.h"
#include "fixtures/test_tls.h"
#include "http_test_util.h"

namespace velto::net {
namespace {

using namespace std::chrono_literals;
using test::RawHttpServer;
using test::TestServer;

// One parameter row: the client's user agent, the request's extra headers, and the head lines
// expected after the fixed request line and Host line.
struct WireCase {
  const char* name;
  std::optional<std::string> user_agent;
  std::vector<HttpHeader> headers;
  std::vector<std::string> expected_lines;  // after the request line and Host
};

// Lets gtest name a failing parameter by its case name instead of dumping its fields.
void PrintTo(const WireCase& c, std::ostream* os) { *os << c.name; }

class HttpWireTest : public ::testing::TestWithParam<WireCase> {};

TEST_P(HttpWireTest, SendsExactlyTheseHeadersInOrder) {
  const WireCase& c = GetParam();
  RawHttpServer raw;
  HttpClient client = build_client(with_user_agent(c.user_agent));
  // Every case uses the same path and query, so the first two expected lines are shared;
  // with_headers places the case's headers in an HttpRequest.
  auto response = client.get(raw.base_url() + "/api/inbox?unread=1", with_headers(c.headers));
  ASSERT_TRUE(response) << response.error();
  EXPECT_EQ(response->status(), 204);

  auto head = raw.wait_for_head(1);
  ASSERT_TRUE(head);
  std::vector<std::string> expected = {"GET /api/inbox?unread=1 HTTP/1.1",
                                       "Host: 127.0.0.1:" + std::to_string(raw.port())};
  // Expected order is request line, Host, then the case lines, so Accept is checked to come after
  // User-Agent and before the caller's headers.
  expected.insert(expected.end(), c.expected_lines.begin(), c.expected_lines.end());
  // A whole-vector comparison, so any extra header the client adds, or any reordering, fails the
  // case.
  EXPECT_EQ(head_lines(*head), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Requests, HttpWireTest,
    ::testing::Values(
        WireCase{"NoUserAgentNoHeaders", std::nullopt, {}, {"Accept: */*"}},
        WireCase{"UserAgent",
                 "velto-note-desktop/1.2.3",
                 {},
                 {"User-Agent: velto-note-desktop/1.2.3", "Accept: */*"}},
        WireCase{
            "HeadersInOrder",
            std::nullopt,
            {{"X-Org-Id", "org-1"}, {"Cookie", "session=abc; theme=dark"}, {"X-Zeta", "z"}},
            {"Accept: */*", "X-Org-Id: org-1", "Cookie: session=abc; theme=dark", "X-Zeta: z"}},
        WireCase{"AcceptReplaced",
                 "velto-note-desktop/1.2.3",
                 {{"Accept", "application/json"}},
                 {"User-Agent: velto-note-desktop/1.2.3", "Accept: application/json"}},
        WireCase{"EmptyValueKept", std::nullopt, {{"X-Empty", ""}}, {"Accept: */*", "X-Empty:"}},
        WireCase{"TabAndUtf8Allowed",
                 std::nullopt,
                 {{"X-Text", "a\tb 青禾"}},
                 {"Accept: */*", "X-Text: a\tb 青禾"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A header the client must refuse, paired with a name for test output.
struct BadHeader {
  const char* name;
  HttpHeader header;
};

void PrintTo(const BadHeader& c, std::ostream* os) { *os << c.name; }

class HttpBadHeaderTest : public ::testing::TestWithParam<BadHeader> {};

TEST_P(HttpBadHeaderTest, FailsAtSendAndSendsNothing) {
  const HttpHeader& bad = GetParam().header;
  RawHttpServer raw;
  HttpClient client = build_client({});
  // The bad header follows a valid one, so the check has to reject the whole request rather than
  // write the headers before the bad one.
  auto failed = client.get(raw.base_url() + "/bad", with_headers({{"X-Fine", "1"}, bad}));
  ASSERT_FALSE(failed);
  EXPECT_FALSE(failed.error().empty());
  // Values may hold secrets (the cases use cookies), so the error must not echo them; the guard is
  // needed because find("") returns 0 and would always report a leak.
  if (!bad.value.empty()) {
    EXPECT_EQ(failed.error().find(bad.value), std::string::npos) << "value leaked into error";
  }

  // The server's first request is the good one that follows: nothing went out before it.
  auto good = client.get(raw.base_url() + "/good");
  ASSERT_TRUE(good) << good.error();
  auto head = raw.wait_for_head(1);
  ASSERT_TRUE(head);
  EXPECT_TRUE(head->starts_with("GET /good ")) << *head;
  // A count of 1 shows the failed request put nothing on the wire, not even a partial head.
  EXPECT_EQ(raw.count(), 1u);
}

// Refused are CR, LF, NUL, other control bytes and DEL in a value, and an empty name or a name
// with a space, colon or line break. The Nul case passes an explicit length of 10 so the bytes
// after the NUL stay in the string.
INSTANTIATE_TEST_SUITE_P(
    Headers, HttpBadHeaderTest,
    ::testing::Values(BadHeader{"CrLfInjection", {"Cookie", "secret=1\r\nX-Evil: yes"}},
                      BadHeader{"LineFeed", {"Cookie", "secret=1\nmore"}},
                      BadHeader{"CarriageReturn", {"Cookie", "secret=1\rmore"}},
                      BadHeader{"Nul", {"Cookie", std::string("secret=1\0x", 10)}},
                      BadHeader{"ControlChar", {"X-Org-Id", "a\x01"}},
                      BadHeader{"Delete", {"X-Org-Id", "a\x7f"}},
                      BadHeader{"EmptyName", {"", "secret-value"}},
                      BadHeader{"SpaceInName", {"X Org", "secret-value"}},
                      BadHeader{"ColonInName", {"X:Org", "secret-value"}},
                      BadHeader{"NewlineInName", {"X-Org\r\nX-Evil", "secret-value"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The user agent is validated once when the client is built, so a bad one fails build, not each
// request.
TEST(HttpClientTest, UserAgentWithALineBreakIsABuildFailure) {
  auto built = HttpClient::build(with_user_agent("velto\r\nX-Evil: 1"));
  ASSERT_FALSE(built);
  EXPECT_EQ(built.error(), "invalid user agent");
}

// Statuses other than 2xx are still successful results; get fails only when no response arrives.
// The 404 comes from the server having no handler for that path.
TEST(HttpClientTest, StatusAndBody) {
  TestServer server;
  server.http().Get("/teapot", [](const httplib::Request&, httplib::Response& res) {
    res.status = 418;
    res.set_content("short and stout", "text/plain");
  });
  server.http().Get("/empty",
                    [](const httplib::Request&, httplib::Response& res) { res.status = 204; });
  server.start();
  HttpClient client = build_client({});

  auto teapot = client.get(server.base_url() + "/teapot");
  ASSERT_TRUE(teapot) << teapot.error();
  EXPECT_EQ(teapot->status(), 418);
  EXPECT_EQ(body_or_error(*teapot), "short and stout");

  auto empty = client.get(server.base_url() + "/empty");
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_EQ(empty->status(), 204);
  // A 204 has no body, and read_body returns an empty string rather than a failure.
  EXPECT_EQ(body_or_error(*empty), "");

  auto missing = client.get(server.base_url() + "/nothing-here");
  ASSERT_TRUE(missing) << missing.error();
  EXPECT_EQ(missing->status(), 404);
}

// status_text renders "code reason". Codes with no entry, such as 0, 306 and 999, get "<unknown
// status code>" in place of the reason.
TEST(HttpClientTest, StatusText) {
  const std::vector<std::pair<int, std::string>> cases = {
      {100, "100 Continue"},
      {103, "103 Early Hints"},
      {200, "200 OK"},
      {204, "204 No Content"},
      {226, "226 IM Used"},
      {301, "301 Moved Permanently"},
      {308, "308 Permanent Redirect"},
      {400, "400 Bad Request"},
      {401, "401 Unauthorized"},
      {403, "403 Forbidden"},
      {404, "404 Not Found"},
      {418, "418 I'm a teapot"},
      {421, "421 Misdirected Request"},
      {425, "425 Too Early"},
      {429, "429 Too Many Requests"},
      {451, "451 Unavailable For Legal Reasons"},
      {500, "500 Internal Server Error"},
      {503, "503 Service Unavailable"},
      {511, "511 Network Authentication Required"},
      {0, "0 <unknown status code>"},
      {306, "306 <unknown status code>"},
      {419, "419 <unknown status code>"},
      {509, "509 <unknown status code>"},
      {599, "599 <unknown status code>"},
      {999, "999 <unknown status code>"},
  };
  for (const auto& [code, text] : cases) {
    EXPECT_EQ(status_text(code), text);
  }
}

TEST(HttpClientTest, ConnectionRefusedIsASendFailure) {
  // ClosedPort keeps the port bound but not listening, so the connect is refused instead of
  // reaching another process that took the port.
  ClosedPort closed;
  HttpClient client = build_client({});
  auto failed = client.get("http://127.0.0.1:" + std::to_string(closed.port()) + "/x");
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().find("Couldn't connect"), std::string::npos) << failed.error();
}

TEST(HttpClientTest, BadUrlIsASendFailure) {
  HttpClient client = build_client({});
  // An empty string, unparsable text, non-HTTP schemes and a scheme with no host all fail at get.
  for (const char* url : {"", "not a url", "ftp://127.0.0.1/x", "file:///etc/passwd", "http://"}) {
    auto failed = client.get(url);
    EXPECT_FALSE(failed) << url;
  }
  // A bare path has no host to connect to, and the error says so.
  auto relative = client.get("/api/orgs");
  ASSERT_FALSE(relative);
  EXPECT_NE(relative.error().find("relative URL without a base"), std::string::npos)
      << relative.error();
}

// The address is read as the callers' URL parser reads it: the request goes to the host and
// path that parser sees, in its normalised form.
TEST(HttpClientTest, AddressIsReadAsTheUrlParserReadsIt) {
  RawHttpServer raw;
  HttpClient client = build_client({});
  const std::string port = std::to_string(raw.port());
  struct Case {
    std::string url;
    const char* request_line;
  };
  const Case cases[] = {
      {" http://127.0.0.1:" + port + "/a b/./c/../d\n?q=1 2#frag \t",
       "GET /a%20b/d?q=1%202 HTTP/1.1"},
      {"HTTP://127.0.0.1:" + port + "\\downloads\\@other.invalid/x.exe",
       "GET /downloads/@other.invalid/x.exe HTTP/1.1"},
      {"http://0x7f.1:" + port + "/été", "GET /%C3%A9t%C3%A9 HTTP/1.1"},
  };
  // The raw server keeps every head it received, so each case waits for one more than the case
  // before it.
  std::size_t n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    auto response = client.get(c.url);
    ASSERT_TRUE(response) << response.error();
    auto head = raw.wait_for_head(++n);
    ASSERT_TRUE(head);
    const auto lines = head_lines(*head);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], c.request_line);
    // Host carries the normalised address, not the text written in the URL.
    EXPECT_EQ(lines[1], "Host: 127.0.0.1:" + port);
  }
}

TEST(HttpClientTest, ServerClosingMidBodyIsABodyFailure) {
  TestServer server;
  server.http().Get("/cut", [&](const httplib::Request&, httplib::Response& res) {
    // Only one piece goes out and the response is left unfinished.
    server.send_slowly(res, {"first part"}, 0ms, false);
  });
  server.start();
  HttpClient client = build_client({});
  auto response = client.get(server.base_url() + "/cut");
  // The head arrives intact, so get succeeds; the failure shows only when the body is read.
  ASSERT_TRUE(response) << response.error();
  EXPECT_EQ(response->status(), 200);
  auto body = response->read_body();
  ASSERT_FALSE(body);
  EXPECT_FALSE(body.error().empty());
}

}  // namespace
}  // namespace velto::net
