#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "base/ascii.h"
#include "net/http_curl.h"
#include "net/http_client.h"

namespace velto::net {
namespace {

// Bounds each wait for socket activity; a stop request also wakes the wait at once.
constexpr int kPollMs = 200;

bool starts_with_ascii_nocase(std::string_view text, std::string_view prefix) {
  auto lower = [](char c) { return ascii_lower(c); };
  return text.size() >= prefix.size() &&
         std::ranges::equal(text.substr(0, prefix.size()), prefix, {}, lower, lower);
}

std::string url_scheme(CURLU* url) {
  char* scheme = nullptr;
  std::string text;
  if (curl_url_get(url, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK) text = scheme;
  curl_free(scheme);
  return text;
}

// The scheme of a redirect leaving an https address for another scheme, resolved the way curl
// follows it; nothing when it stays on https, starts from http or cannot be resolved (curl then
// refuses it itself).
std::optional<std::string> leaves_https(CURL* easy, std::string_view location) {
  char* current = nullptr;
  if (curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &current) != CURLE_OK || current == nullptr) {
    return std::nullopt;
  }
  CURLU* url = curl_url();
  if (url == nullptr) return std::nullopt;
  std::optional<std::string> refused;
  const std::string target(location);
  constexpr unsigned int kFollowFlags =
      CURLU_NON_SUPPORT_SCHEME | CURLU_ALLOW_SPACE | CURLU_URLENCODE;
  if (curl_url_set(url, CURLUPART_URL, current, 0) == CURLUE_OK && url_scheme(url) == "https" &&
      curl_url_set(url, CURLUPART_URL, target.c_str(), kFollowFlags) == CURLUE_OK) {
    if (std::string scheme = url_scheme(url); scheme != "https") refused = std::move(scheme);
  }
  curl_url_cleanup(url);
  return refused;
}

}  // namespace

std::size_t response_write(char* data, std::size_t size, std::size_t count, void* user) {
  auto* impl = static_cast<HttpResponse::Impl*>(user);
  const std::size_t bytes = size * count;
  impl->headers_done = true;  // only the final response's body reaches this callback
  const std::size_t room = impl->limit - std::min(impl->limit, impl->body.size());
  const std::size_t kept = std::min(bytes, room);
  impl->body.append(data, kept);
  if (impl->on_piece && kept > 0) {
    impl->on_piece(std::string_view(impl->body).substr(impl->body.size() - kept));
  }
  if (bytes > room) {
    // Anything past the limit tells the body is longer: keep what fits and stop the transfer.
    impl->cut = true;
    return room;
  }
  return bytes;
}

// Tracks header blocks so the transfer can stop at the end of the final response's headers:
// interim (1xx) responses are skipped, and so are redirects, which curl follows for every 3xx
// with a non-empty Location.
std::size_t response_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* impl = static_cast<HttpResponse::Impl*>(user);
  const std::size_t bytes = size * count;
  const std::string_view line(data, bytes);
  if (line.starts_with("HTTP/")) {
    impl->block_status = 0;
    impl->block_location = false;
    impl->location.clear();
    const auto space = line.find(' ');
    if (space != std::string_view::npos && line.size() >= space + 4) {
      const std::string_view code = line.substr(space + 1, 3);
      if (std::ranges::all_of(code, [](char c) { return c >= '0' && c <= '9'; })) {
        impl->block_status = (code[0] - '0') * 100 + (code[1] - '0') * 10 + (code[2] - '0');
      }
    }
  } else if (starts_with_ascii_nocase(line, "location:") && !impl->block_location) {
    std::string_view value = line.substr(9);
    const auto start = value.find_first_not_of(" \t\r\n");
    impl->block_location = start != std::string_view::npos;
    if (impl->block_location) {
      value.remove_prefix(start);
      impl->location.assign(value.substr(0, value.find_last_not_of(" \t\r\n") + 1));
    }
  } else if (line == "\r\n" || line == "\n") {
    const int code = impl->block_status;
    const bool interim = code >= 100 && code < 200;
    const bool redirect = code >= 300 && code < 400 && impl->block_location;
    if (redirect) {
      // Once on https, never on to a plain address, however the chain began.
      impl->refused_scheme = leaves_https(impl->easy, impl->location);
      if (impl->refused_scheme) return 0;
    } else if (!interim) {
      impl->headers_done = true;
    }
  }
  return bytes;
}

std::string curl_failure(CURLcode code, const char* detail) {
  std::string text = curl_easy_strerror(code);
  std::string_view extra = detail == nullptr ? std::string_view() : std::string_view(detail);
  while (!extra.empty() && (extra.back() == '\n' || extra.back() == '\r')) {
    extra.remove_suffix(1);
  }
  if (!extra.empty() && extra != text) {
    text = fmt::format("{}: {}", text, extra);
  }
  return text;
}

HttpResponse::Impl::Impl(std::shared_ptr<HttpClient::Shared> owner, std::stop_token token)
    : shared(std::move(owner)), stop(std::move(token)) {
  multi = shared->take_multi();
  easy = curl_easy_init();
  if (multi != nullptr) {
    on_stop.emplace(stop, CurlWake{multi});
  }
}

HttpResponse::Impl::~Impl() {
  // The stop callback may be running on another thread; it must end before the multi goes.
  on_stop.reset();
  if (easy != nullptr) {
    if (multi != nullptr) {
      curl_multi_remove_handle(multi, easy);  // an unfinished transfer's connection is closed
    }
    curl_easy_cleanup(easy);
  }
  if (multi != nullptr) {
    shared->give_multi(multi);
  }
  curl_slist_free_all(headers);
  curl_url_cleanup(url);
}

std::string HttpResponse::Impl::failure_text() const {
  if (refused_scheme) {
    return fmt::format("redirect refused: from https to {}", *refused_scheme);
  }
  std::string text = curl_failure(result, error);
  // A redirect to a scheme this transfer may not follow shows as curl's plain "unsupported
  // protocol"; say that it was the redirect.
  const int code = block_status;
  if (result == CURLE_UNSUPPORTED_PROTOCOL && block_location && code >= 300 && code < 400) {
    text = "redirect refused: " + text;
  }
  return text;
}

Status HttpResponse::Impl::drive(bool until_headers) {
  for (;;) {
    if (stop.stop_requested()) {
      return fail("request cancelled");
    }
    int running = 0;
    if (CURLMcode mc = curl_multi_perform(multi, &running); mc != CURLM_OK) {
      return fail(curl_multi_strerror(mc));
    }
    int queued = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
      if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy) {
        done = true;
        result = msg->data.result;
      }
    }
    if (done || (until_headers && headers_done)) {
      return {};
    }
    if (CURLMcode mc = curl_multi_poll(multi, nullptr, 0, kPollMs, nullptr); mc != CURLM_OK) {
      return fail(curl_multi_strerror(mc));
    }
  }
}

Status HttpResponse::Impl::await_headers() {
  if (auto ran = drive(true); !ran) {
    return ran;
  }
  if (!headers_done && result != CURLE_OK) {
    return fail(failure_text());
  }
  long code = 0;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
  status = static_cast<int>(code);
  headers_done = true;
  return {};
}

Status HttpResponse::Impl::await_body() {
  if (body.size() > limit) {
    body.resize(limit);
    cut = true;
  }
  if (!done && !cut) {
    if (auto ran = drive(false); !ran) {
      return ran;
    }
  }
  if (cut) {
    // Stopped on purpose; curl's write error for it is no failure.
    curl_multi_remove_handle(multi, easy);
    done = true;
    return {};
  }
  if (result != CURLE_OK) {
    return fail(failure_text());
  }
  return {};
}

HttpResponse::HttpResponse(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
HttpResponse::HttpResponse(HttpResponse&&) noexcept = default;
HttpResponse& HttpResponse::operator=(HttpResponse&&) noexcept = default;
HttpResponse::~HttpResponse() = default;

int HttpResponse::status() const { return impl_->status; }

Result<std::string> HttpResponse::read_body(std::size_t max_bytes) {
  return read_body(max_bytes, 0, nullptr);
}

Result<std::string> HttpResponse::read_body(std::size_t max_bytes, std::size_t expected_bytes,
                                            const std::function<void(std::string_view)>& on_piece) {
  if (impl_->read) {
    return std::string();
  }
  impl_->limit = max_bytes;
  impl_->body.reserve(std::min(expected_bytes, max_bytes));
  if (on_piece) {
    // What arrived together with the headers comes first.
    const std::string_view early = impl_->body;
    if (!early.empty()) on_piece(early.substr(0, std::min(early.size(), max_bytes)));
    impl_->on_piece = on_piece;
  }
  Status finished = impl_->await_body();
  impl_->on_piece = nullptr;
  if (!finished) {
    return fail(finished.error());
  }
  impl_->read = true;
  return std::move(impl_->body);
}

}  // namespace velto::net
