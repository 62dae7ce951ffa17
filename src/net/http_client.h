#pragma once
// HTTP client over libcurl. A client is built once and shared (copies share connections and
// TLS sessions). Every failure is one short text built from libcurl's error.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace velto::net {

struct HttpClientOptions {
  std::chrono::milliseconds timeout{std::chrono::seconds(20)};  // total, per request
  std::optional<std::string> user_agent;                        // none: no User-Agent header
  // Test-only: an extra CA file and curl-style "host:port:127.0.0.1" resolve overrides.
  // Nothing a user can set reaches these.
  std::optional<std::string> test_ca_file;
  std::vector<std::string> test_resolve;
};

struct HttpHeader {
  std::string name;
  std::string value;
};

struct HttpRequest {
  std::vector<HttpHeader> headers;  // sent in this order after curl's own "Accept: */*" rules
  std::optional<std::chrono::milliseconds> timeout;  // replaces the client's for this request
  std::stop_token stop;                              // a stop request cancels within a second
};

// The final response (after redirects) whose status and headers have arrived; the body is
// read on demand. Destroying a response whose body was not read to the end stops the transfer.
class HttpResponse {
 public:
  HttpResponse(HttpResponse&&) noexcept;
  HttpResponse& operator=(HttpResponse&&) noexcept;
  ~HttpResponse();

  int status() const;
  // Reads the rest of the body ("body" failures). When more than `max_bytes` arrive the
  // transfer is stopped and the first `max_bytes` bytes are returned. After a successful read
  // a later call gives "".
  Result<std::string> read_body(std::size_t max_bytes = std::numeric_limits<std::size_t>::max());
  // The same, holding the body once: `expected_bytes` is reserved up front, so a body of that
  // length is never moved while it grows, and `on_piece` sees each piece of the returned body
  // in order, in place, as it arrives (a digest can run while the transfer does).
  Result<std::string> read_body(std::size_t max_bytes, std::size_t expected_bytes,
                                const std::function<void(std::string_view)>& on_piece);

  struct Impl;
  explicit HttpResponse(std::unique_ptr<Impl> impl);

 private:
  std::unique_ptr<Impl> impl_;
};

class HttpClient {
 public:
  static Result<HttpClient> build(const HttpClientOptions& options);

  // Sends a GET and waits for the status line and headers ("send" failures: an invalid URL
  // or header value, connection, TLS, timeout, cancellation). The address is read by the
  // WHATWG parser (net/url.h) and sent in its normalised form. Redirects are followed up to
  // 10; once on https, never to another scheme.
  Result<HttpResponse> get(std::string_view url, HttpRequest request = {}) const;

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
};

// "<code> <standard reason phrase>", or "<code> <unknown status code>".
std::string status_text(int code);

}  // namespace velto::net
