#pragma once
// Small helpers shared by the HTTP client tests.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "fixtures/sockets.h"
#include "net/http_client.h"

namespace velto::net {

inline HttpClient build_client(const HttpClientOptions& options) {
  auto client = HttpClient::build(options);
  if (!client) {
    ADD_FAILURE() << client.error();
    std::abort();
  }
  return *client;
}

inline HttpClientOptions with_user_agent(std::optional<std::string> user_agent) {
  HttpClientOptions options;
  options.user_agent = std::move(user_agent);
  return options;
}

inline HttpRequest with_headers(std::vector<HttpHeader> headers) {
  HttpRequest request;
  request.headers = std::move(headers);
  return request;
}

// The whole body, or the failure marked as such (readable in a failed comparison).
inline std::string body_or_error(HttpResponse& response) {
  auto body = response.read_body();
  return body ? *body : "failure: " + body.error();
}

// The lines of a request head, without the closing empty line.
inline std::vector<std::string> head_lines(std::string_view head) {
  std::vector<std::string> lines;
  while (!head.empty()) {
    const auto end = head.find("\r\n");
    if (end == 0 || end == std::string_view::npos) break;
    lines.emplace_back(head.substr(0, end));
    head.remove_prefix(end + 2);
  }
  return lines;
}

// A loopback port that refuses connections: bound, never listening, held until destroyed.
class ClosedPort {
 public:
  ClosedPort() : socket_(test::sock::bind_loopback(port_, false)) {}
  ~ClosedPort() { test::sock::close(socket_); }
  ClosedPort(const ClosedPort&) = delete;
  ClosedPort& operator=(const ClosedPort&) = delete;
  int port() const { return port_; }

 private:
  int port_ = 0;
  test::sock::Handle socket_;
};

}  // namespace velto::net
