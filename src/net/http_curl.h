#pragma once
// libcurl state behind HttpClient and HttpResponse; only the net library includes this.
#include <curl/curl.h>

#include <array>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "net/http_client.h"

namespace velto::net {

// One per client, shared by its copies and by every response still reading.
struct HttpClient::Shared {
  explicit Shared(const HttpClientOptions& options);
  ~Shared();
  Shared(const Shared&) = delete;
  Shared& operator=(const Shared&) = delete;

  // A multi handle owns a connection cache; handing idle ones out again is how connections are
  // reused. One request uses one multi handle at a time.
  CURLM* take_multi();
  void give_multi(CURLM* multi);

  HttpClientOptions options;
  CURLSH* share = nullptr;
  curl_slist* resolve = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;

  std::mutex pool_mutex;
  std::vector<CURLM*> idle;
};

// Wakes the transfer's poll so a stop request is seen at once.
struct CurlWake {
  CURLM* multi;
  void operator()() const { curl_multi_wakeup(multi); }
};

struct HttpResponse::Impl {
  Impl(std::shared_ptr<HttpClient::Shared> shared, std::stop_token stop);
  ~Impl();
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  // Runs the transfer until the final response's headers are in (or until it ends).
  Status await_headers();
  // Runs the transfer to its end or until more than `limit` body bytes are in.
  Status await_body();
  std::string failure_text() const;

  std::shared_ptr<HttpClient::Shared> shared;
  std::stop_token stop;
  CURLM* multi = nullptr;
  CURL* easy = nullptr;
  CURLU* url = nullptr;
  curl_slist* headers = nullptr;
  std::optional<std::stop_callback<CurlWake>> on_stop;
  char error[CURL_ERROR_SIZE] = {};

  std::string body;
  std::size_t limit = std::numeric_limits<std::size_t>::max();
  // While read_body runs: told each piece as it lands in `body` (a view into `body`).
  std::function<void(std::string_view)> on_piece;
  bool cut = false;           // more than `limit` arrived: the transfer was stopped on purpose
  bool headers_done = false;  // the final response's header block has ended
  bool done = false;          // curl finished the transfer (with `result`)
  bool read = false;          // read_body has handed the body out
  CURLcode result = CURLE_OK;
  int status = 0;

  // The header block being received: its status and whether it names a Location.
  int block_status = 0;
  bool block_location = false;
  std::string location;  // the block's first Location value
  // A redirect from https to another scheme, stopped in the header callback.
  std::optional<std::string> refused_scheme;

 private:
  Status drive(bool until_headers);
};

std::string curl_failure(CURLcode code, const char* detail);

// curl's write and header callbacks; their user data is the HttpResponse::Impl.
std::size_t response_write(char* data, std::size_t size, std::size_t count, void* user);
std::size_t response_header(char* data, std::size_t size, std::size_t count, void* user);

}  // namespace velto::net
