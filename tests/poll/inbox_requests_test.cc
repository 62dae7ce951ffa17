#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "fixtures/sockets.h"
#include "fixtures/test_server.h"
#include "fixtures/test_server_raw.h"
#include "poll/inbox_requests.h"
#include "poll_harness.h"

namespace velto {
namespace {

using namespace std::chrono_literals;
using test::address_at;
using test::kPatience;
using test::TestServer;

net::HttpClient make_client(std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
  net::HttpClientOptions options;
  options.timeout = timeout;
  Result<net::HttpClient> client = net::HttpClient::build(options);
  if (!client) throw std::runtime_error(client.error());
  return *client;
}

// A service answering one path with a fixed status and body.
struct OneReply {
  OneReply(const std::string& path, int status, std::string body) {
    server.http().Get(path, [status, body](const httplib::Request&, httplib::Response& res) {
      res.status = status;
      res.set_content(body, "application/json");
    });
    server.start();
  }
  TestServer server;
};

Result<std::string> orgs_answer(int status, const std::string& body) {
  OneReply service("/api/orgs", status, body);
  return fetch_org_id(make_client(), address_at(service.server.base_url()), "session=1");
}

Result<InboxResponse> inbox_answer(int status, const std::string& body) {
  OneReply service("/api/inbox", status, body);
  return fetch_inbox(make_client(), address_at(service.server.base_url()), "session=1", "org-1");
}

// A port on 127.0.0.1 that nobody listens on.
int unused_port() {
  int port = 0;
  test::sock::close(test::sock::bind_loopback(port, false));
  return port;
}

// Header lines of a request head, without the request line and the Host line.
std::vector<std::string> header_lines(const std::string& head) {
  std::vector<std::string> lines;
  std::size_t at = head.find("\r\n") + 2;
  for (std::size_t end; (end = head.find("\r\n", at)) != std::string::npos && end > at;
       at = end + 2) {
    std::string line = head.substr(at, end - at);
    if (!line.starts_with("Host:")) lines.push_back(line);
  }
  return lines;
}

TEST(InboxRequests, SendTheirHeadersInOrderOnTheirPaths) {
  test::RawHttpServer raw(
      "HTTP/1.1 200 OK\r\nContent-Length: 26\r\nConnection: close\r\n\r\n"
      R"({"orgs":[{"id":"org-42"}]})");
  const net::HttpClient client = make_client();
  EXPECT_EQ(fetch_org_id(client, address_at(raw.base_url()), "a=1; b=2"), "org-42");
  (void)fetch_inbox(client, address_at(raw.base_url()), "a=1; b=2", "org-42");

  std::optional<std::string> orgs = raw.wait_for_head(1);
  std::optional<std::string> inbox = raw.wait_for_head(2);
  ASSERT_TRUE(orgs && inbox);
  EXPECT_TRUE(orgs->starts_with("GET /api/orgs HTTP/1.1\r\n")) << *orgs;
  EXPECT_EQ(header_lines(*orgs),
            (std::vector<std::string>{"Cookie: a=1; b=2", "Accept: application/json"}));
  EXPECT_TRUE(inbox->starts_with("GET /api/inbox?unread=1 HTTP/1.1\r\n")) << *inbox;
  EXPECT_EQ(header_lines(*inbox), (std::vector<std::string>{"Cookie: a=1; b=2", "X-Org-Id: org-42",
                                                            "Accept: application/json"}));
}

TEST(FetchOrgId, TakesTheFirstNonEmptyIdAndSkipsUnknownKeys) {
  EXPECT_EQ(orgs_answer(200, R"({"orgs":[{"id":""},{"id":"second","name":"x"}],"more":[1]})"),
            "second");
  EXPECT_EQ(orgs_answer(200, R"({"orgs":[["array-form"]]})"), "array-form");
  EXPECT_EQ(orgs_answer(200, R"([[{"id":"o1"}]])"), "o1");
}

TEST(FetchOrgId, NoUsableIdIsItsOwnFailure) {
  for (const std::string body :
       {R"({"orgs":[]})", "{}", "[]", R"({"orgs":[{"id":""}]})", " {} \n"}) {
    EXPECT_EQ(orgs_answer(200, body), std::unexpected("no org for this account (开户未完成?)"))
        << body;
  }
}

TEST(FetchOrgId, UndecodableAnswersAreDecodeFailures) {
  // The decoder's description (which would quote the whole id) never reaches the text.
  for (const std::string body :
       {R"({"orgs":[{"id":7}]})", R"({"orgs":[{"name":"x"}]})", R"({"orgs":null})",
        R"({"orgs":[[]]})", "", "{} x", R"({"orgs":[{"id":"org-0001-aaaa","id":"org-0001-aaaa"}]})",
        R"({"orgs":"org-0001-aaaa"})"}) {
    EXPECT_EQ(orgs_answer(200, body), std::unexpected("orgs decode: error decoding response body"))
        << body;
  }
}

TEST(FetchOrgId, StatusFailureNamesTheStatusAndLeavesTheBodyUnread) {
  TestServer server;
  server.http().Get("/api/orgs", [&](const httplib::Request&, httplib::Response& res) {
    res.status = 401;
    // A body that never ends: reading it would last until the client's timeout.
    res.set_chunked_content_provider("text/plain", [&](std::size_t, httplib::DataSink& sink) {
      sink.write("x", 1);
      return server.hold(60s);
    });
  });
  server.start();
  const net::HttpClient client = make_client();
  auto pending = std::async(std::launch::async, [&] {
    return fetch_org_id(client, address_at(server.base_url()), "session=1");
  });
  ASSERT_EQ(pending.wait_for(kPatience), std::future_status::ready) << "the body was read";
  EXPECT_EQ(pending.get(), std::unexpected("orgs status 401 Unauthorized"));
  EXPECT_EQ(orgs_answer(403, "Forbidden"), std::unexpected("orgs status 403 Forbidden"));
}

TEST(FetchInbox, DecodesItemsWithDefaultsInBodyOrder) {
  Result<InboxResponse> got = inbox_answer(200, R"({"items":[
      {"delivery_id":"d1"},
      {"delivery_id":"d2","title":"t","body":"b","preview":"p","unread":false,"extra":{"a":[1]}},
      ["d3","t3"],
      ["d4","t4","b4","p4",false],
      {"delivery_id":"","unread":true},
      {"delivery_id":"d1"}],"total":6})");
  ASSERT_TRUE(got) << got.error();
  ASSERT_EQ(got->items.size(), 6u);
  const InboxItem& first = got->items[0];
  EXPECT_EQ(first.delivery_id, "d1");
  EXPECT_EQ(first.title, "");
  EXPECT_EQ(first.body, "");
  EXPECT_EQ(first.preview, "");
  EXPECT_TRUE(first.unread);
  EXPECT_EQ(got->items[1].preview, "p");
  EXPECT_FALSE(got->items[1].unread);
  EXPECT_EQ(got->items[2].title, "t3");
  EXPECT_TRUE(got->items[2].unread);
  EXPECT_EQ(got->items[3].preview, "p4");
  EXPECT_FALSE(got->items[3].unread);
  EXPECT_EQ(got->items[4].delivery_id, "");
  EXPECT_EQ(got->items[5].delivery_id, "d1");

  for (const std::string body : {"{}", "[]", R"({"items":[]})"}) {
    Result<InboxResponse> empty = inbox_answer(200, body);
    ASSERT_TRUE(empty) << body << ": " << empty.error();
    EXPECT_TRUE(empty->items.empty());
  }
}

TEST(FetchInbox, UndecodableAnswersAreDecodeFailures) {
  struct Case {
    int status;
    std::string body;
  };
  const std::vector<Case> cases = {
      {200, R"({"items":[{"delivery_id":"d","title":null}]})"},
      {200, R"({"items":[{"delivery_id":"d","unread":1}]})"},
      {200, R"({"items":[],"items":[]})"},
      {200, R"({"items":[{"title":"no id"}]})"},
      {200, R"({"items":[[]]})"},
      {200, R"({"items":[["d","t","b","p",true,"sixth"]]})"},
      {200, R"({"items":[{"delivery_id":"ok"},{"delivery_id":5}]})"},
      {200, R"({"items":[{"delivery_id":"delivery-0123456789","unread":"delivery-0123456789"}]})"},
      {200, R"({"items":[{"delivery_id":"d","title":["a private title"]}]})"},
      {200, "<html>not json</html>"},
      {204, ""},
  };
  // Only the fixed text: the decoder's description would quote whole ids and texts.
  for (const Case& c : cases) {
    EXPECT_EQ(inbox_answer(c.status, c.body),
              std::unexpected("decode: error decoding response body"))
        << c.body;
  }
}

TEST(FetchInbox, StatusFailureQuotesTheBodyCollapsedAndCut) {
  std::string page = "<html>\n  <body>\t";
  while (page.size() < 2000) page += "error   page\r\n ";
  std::string collapsed = "<html> <body> ";
  while (collapsed.size() < 200) collapsed += "error page ";
  const std::string quote = collapsed.substr(0, 160);  // ASCII: bytes are characters
  const std::string want_500 = "status 500 Internal Server Error body=" +
                               std::string(quote.substr(0, quote.find_last_not_of(' ') + 1)) + "…";

  struct Case {
    int status;
    std::string body, want;
  };
  const std::vector<Case> cases = {
      {403, "Forbidden", "status 403 Forbidden body=Forbidden"},
      {400, " bad \n org ", "status 400 Bad Request body=bad org"},
      {404, "", "status 404 Not Found body="},
      {599, "x", "status 599 <unknown status code> body=x"},
      {500, page, want_500},
      {502, "bad\xff\xfe gate", "status 502 Bad Gateway body=bad\uFFFD\uFFFD gate"},
      {401, std::string(161, 'a'), "status 401 Unauthorized body=" + std::string(160, 'a') + "…"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(inbox_answer(c.status, c.body), std::unexpected(c.want)) << c.status;
  }
}

TEST(InboxRequests, SendFailuresCarryTheirPrefix) {
  const int closed_port = unused_port();
  const ServiceAddress base = address_at("http://127.0.0.1:" + std::to_string(closed_port));
  const net::HttpClient client = make_client();
  Result<std::string> org = fetch_org_id(client, base, "s=1");
  ASSERT_FALSE(org);
  EXPECT_TRUE(org.error().starts_with("orgs send: ")) << org.error();
  Result<InboxResponse> inbox = fetch_inbox(client, base, "s=1", "o");
  ASSERT_FALSE(inbox);
  EXPECT_TRUE(inbox.error().starts_with("send: ")) << inbox.error();
}

TEST(InboxRequests, ValuesThatWouldSplitAHeaderAreNeverSent) {
  TestServer server;
  server.start();
  const net::HttpClient client = make_client();
  Result<std::string> org =
      fetch_org_id(client, address_at(server.base_url()), "s=1\r\nX-Injected: 1");
  ASSERT_FALSE(org);
  EXPECT_TRUE(org.error().starts_with("orgs send: ")) << org.error();
  Result<InboxResponse> inbox =
      fetch_inbox(client, address_at(server.base_url()), "s=1", "o\r\nX-Injected: 1");
  ASSERT_FALSE(inbox);
  EXPECT_TRUE(inbox.error().starts_with("send: ")) << inbox.error();
  EXPECT_TRUE(server.requests().empty());
}

// Whatever the service sends ends in one failure text, without a crash or an endless wait.
TEST(InboxRequests, HostileAnswersEndInOneFailure) {
  std::string huge = R"({"items":[)";
  huge.append(MAX_BODY_BYTES, ' ');
  huge += "]}";
  std::string binary;
  for (int i = 0; i < 4096; ++i) binary += static_cast<char>((i * 131 + 7) % 256);
  const std::string deep_open(200000, '[');
  const std::string deep_object =
      R"({"items":[{"delivery_id":"d","x":)" + std::string(200000, '[') + "]}]}";
  const std::string bad_utf8 = "{\"items\":[{\"delivery_id\":\"d\",\"title\":\"\xc3\x28\"}]}";

  for (const std::string* body :
       std::vector<const std::string*>{&huge, &binary, &deep_open, &deep_object, &bad_utf8}) {
    Result<InboxResponse> got = inbox_answer(200, *body);
    ASSERT_FALSE(got) << body->substr(0, 40);
    EXPECT_TRUE(got.error().starts_with("decode: ")) << got.error().substr(0, 200);
    Result<std::string> org = orgs_answer(200, *body);
    ASSERT_FALSE(org);
    EXPECT_TRUE(org.error().starts_with("orgs decode: ")) << org.error().substr(0, 200);
    // Whatever the answer held, the text stays short.
    EXPECT_LT(got.error().size(), 100u);
    EXPECT_LT(org.error().size(), 100u);
  }
}

TEST(InboxRequests, DeeplyNestedUnknownValuesAreSkipped) {
  const std::string body = R"({"x":)" + std::string(200000, '[') + std::string(200000, ']') +
                           R"(,"items":[{"delivery_id":"d"}]})";
  Result<InboxResponse> got = inbox_answer(200, body);
  ASSERT_TRUE(got) << got.error().substr(0, 200);
  ASSERT_EQ(got->items.size(), 1u);
  EXPECT_EQ(got->items[0].delivery_id, "d");
}

TEST(InboxRequests, AStalledServiceFailsWithinTheTimeout) {
  TestServer server;
  server.http().Get("/api/orgs", [&](const httplib::Request&, httplib::Response&) {
    server.hold(60s);  // never answers
  });
  server.http().Get("/api/inbox", [&](const httplib::Request&, httplib::Response& res) {
    // The status and half the body, then nothing.
    server.send_slowly(res, {R"({"items":[)", "]}"}, 60s);
  });
  server.start();
  // Long enough for connect and headers on a busy machine; the stalls are far longer.
  const net::HttpClient client = make_client(3s);
  Result<std::string> org = fetch_org_id(client, address_at(server.base_url()), "s=1");
  ASSERT_FALSE(org);
  EXPECT_TRUE(org.error().starts_with("orgs send: ")) << org.error();
  Result<InboxResponse> inbox = fetch_inbox(client, address_at(server.base_url()), "s=1", "o");
  ASSERT_FALSE(inbox);
  EXPECT_TRUE(inbox.error().starts_with("decode: ")) << inbox.error();
}

}  // namespace
}  // namespace velto
