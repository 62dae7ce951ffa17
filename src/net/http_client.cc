/*
 * Wraps libcurl for GET requests. build() checks the options, runs curl's global set-up once, and
 * makes a share handle that lets every request of one client share the DNS cache and TLS sessions,
 * locked through the per-kind mutexes in Shared. get() turns the headers into a curl list, builds
 * a response Impl that borrows a pooled multi handle, sends curl the URL as Url::parse normalises
 * it, sets the transfer options and runs the transfer until the headers are in. Multi handles go
 * back to Shared's idle pool when a response ends, so later requests reuse their connections.
 */
#include "net/http_client.h"

#include <fmt/format.h>

#include <algorithm>
#include <mutex>

#include "net/http_curl.h"
#include "net/url.h"

namespace velto::net {
namespace {

// A long, because curl_easy_setopt reads CURLOPT_MAXREDIRS as a long.
constexpr long kMaxRedirects = 10;
// The most multi handles the pool keeps idle; give_multi cleans up any handle returned beyond
// this.
constexpr std::size_t kIdleMultiHandles = 4;

// call_once makes curl_global_init run exactly once, even when several clients are built at the
// same time on different threads.
void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// curl passes the kind of shared data it is about to touch, and each kind has its own mutex, so
// the DNS cache and the TLS sessions do not block each other. The access mode is ignored: shared
// and exclusive access both take the same exclusive lock.
void lock_share(CURL*, curl_lock_data data, curl_lock_access, void* user) {
  static_cast<HttpClient::Shared*>(user)->locks.at(static_cast<std::size_t>(data)).lock();
}

void unlock_share(CURL*, curl_lock_data data, void* user) {
  static_cast<HttpClient::Shared*>(user)->locks.at(static_cast<std::size_t>(data)).unlock();
}

// RFC 9110 token characters.
bool valid_name(std::string_view name) {
  static constexpr std::string_view kSpecials = "!#$%&'*+-.^_`|~";
  // An empty name is rejected. "X-Api-Key" passes; "Bad Name" fails on the space and "a:b" fails
  // on the colon.
  return !name.empty() && std::ranges::all_of(name, [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           kSpecials.find(c) != std::string_view::npos;
  });
}

// No control character but the tab; no CR, LF or NUL that could split or end the header.
bool valid_value(std::string_view value) {
  return std::ranges::none_of(value, [](char c) {
    // The cast keeps bytes from 0x80 up positive, so UTF-8 in a value is not mistaken for a
    // control byte below 0x20.
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && byte != '\t') || byte == 0x7f;
  });
}

// The header list for curl. An empty value needs curl's "Name;" form ("Name:" would remove it).
// Values never appear in the error text: they may be cookies.
Result<curl_slist*> header_list(const std::vector<HttpHeader>& headers) {
  // curl_slist_append makes a new list from nullptr. Every failure path frees the partial list, so
  // a failed call leaves the caller nothing to free.
  curl_slist* list = nullptr;
  for (const HttpHeader& header : headers) {
    if (!valid_name(header.name)) {
      curl_slist_free_all(list);
      return fail("invalid header name");
    }
    if (!valid_value(header.value)) {
      curl_slist_free_all(list);
      return fail(fmt::format("invalid value for header {}", header.name));
    }
    // {"Accept","text/html"} gives "Accept: text/html"; {"X-Empty",""} gives "X-Empty;".
    const std::string line =
        header.value.empty() ? header.name + ";" : header.name + ": " + header.value;
    // On allocation failure append returns nullptr and the old list is untouched, so `list` is
    // replaced only after the check.
    curl_slist* grown = curl_slist_append(list, line.c_str());
    if (grown == nullptr) {
      curl_slist_free_all(list);
      return fail("out of memory");
    }
    list = grown;
  }
  // The caller owns the list; get hands it to the response Impl, which frees it.
  return list;
}

}  // namespace

HttpClient::Shared::Shared(const HttpClientOptions& opts) : options(opts) {}

// All idle multi handles are cleaned up before the share handle they used; curl_slist_free_all
// accepts a null list.
HttpClient::Shared::~Shared() {
  for (CURLM* multi : idle) {
    curl_multi_cleanup(multi);
  }
  if (share != nullptr) {
    curl_share_cleanup(share);
  }
  curl_slist_free_all(resolve);
}

// The lock covers only the pool, so a slow curl_multi_init never blocks other threads. It may
// return nullptr, which the Impl's caller checks.
CURLM* HttpClient::Shared::take_multi() {
  {
    std::lock_guard lock(pool_mutex);
    if (!idle.empty()) {
      CURLM* multi = idle.back();
      idle.pop_back();
      return multi;
    }
  }
  return curl_multi_init();
}

void HttpClient::Shared::give_multi(CURLM* multi) {
  {
    std::lock_guard lock(pool_mutex);
    if (idle.size() < kIdleMultiHandles) {
      idle.push_back(multi);
      return;
    }
  }
  curl_multi_cleanup(multi);
}

// The user agent is checked before any curl state exists, and global init runs before
// curl_share_init, as curl requires.
Result<HttpClient> HttpClient::build(const HttpClientOptions& options) {
  if (options.user_agent && !valid_value(*options.user_agent)) {
    return fail("invalid user agent");
  }
  global_init();
  // The share's user data is shared.get(), which stays at the same address for the client's life.
  // An early return destroys `shared`, and its destructor frees the share.
  auto shared = std::make_shared<Shared>(options);
  shared->share = curl_share_init();
  if (shared->share == nullptr) {
    return fail("curl share init failed");
  }
  // Each step runs only while the earlier ones succeeded, so `code` holds the first failure.
  CURLSHcode code = curl_share_setopt(shared->share, CURLSHOPT_LOCKFUNC, lock_share);
  if (code == CURLSHE_OK)
    code = curl_share_setopt(shared->share, CURLSHOPT_UNLOCKFUNC, unlock_share);
  if (code == CURLSHE_OK) code = curl_share_setopt(shared->share, CURLSHOPT_USERDATA, shared.get());
  if (code == CURLSHE_OK)
    code = curl_share_setopt(shared->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  if (code == CURLSHE_OK) {
    code = curl_share_setopt(shared->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  }
  if (code != CURLSHE_OK) {
    return fail(curl_share_strerror(code));
  }
  for (const std::string& entry : options.test_resolve) {
    curl_slist* grown = curl_slist_append(shared->resolve, entry.c_str());
    if (grown == nullptr) {
      return fail("out of memory");
    }
    shared->resolve = grown;
  }
  // Copies of the client share one Shared, and so one share handle and one pool.
  HttpClient client;
  client.shared_ = std::move(shared);
  return client;
}

// A default-constructed client has no Shared.
Result<HttpResponse> HttpClient::get(std::string_view url, HttpRequest request) const {
  if (!shared_) {
    return fail("http client not built");
  }
  // Headers are checked before any curl handle is made.
  auto headers = header_list(request.headers);
  if (!headers) {
    return fail(headers.error());
  }
  auto impl = std::make_unique<HttpResponse::Impl>(shared_, std::move(request.stop));
  // The list belongs to impl from here on, so every later failure path frees it with impl.
  impl->headers = *headers;
  if (impl->multi == nullptr || impl->easy == nullptr) {
    return fail("curl init failed");
  }
  impl->url = curl_url();
  if (impl->url == nullptr) {
    return fail("out of memory");
  }
  // The address is read as a browser reads it, the same way the callers validate it; curl gets
  // the normalised form, so it cannot take another host from the text than the one checked.
  Result<Url> parsed = Url::parse(url);
  if (!parsed) {
    return fail(curl_failure(CURLE_URL_MALFORMAT, parsed.error().c_str()));
  }
  if (CURLUcode uc = curl_url_set(impl->url, CURLUPART_URL, parsed->href().c_str(), 0);
      uc != CURLUE_OK) {
    return fail(curl_failure(CURLE_URL_MALFORMAT, curl_url_strerror(uc)));
  }
  // The scheme read back from curl's URL picks the allowed redirect protocols below: "https"
  // allows only https redirects.
  char* scheme = nullptr;
  if (CURLUcode uc = curl_url_get(impl->url, CURLUPART_SCHEME, &scheme, 0); uc != CURLUE_OK) {
    return fail(curl_failure(CURLE_URL_MALFORMAT, curl_url_strerror(uc)));
  }
  const bool https = std::string_view(scheme) == "https";
  curl_free(scheme);

  const HttpClientOptions& options = shared_->options;
  // The request's timeout replaces the client's. std::max turns a zero or negative timeout into 1
  // ms, because CURLOPT_TIMEOUT_MS set to 0 means no timeout.
  const auto timeout = request.timeout.value_or(options.timeout);
  CURL* easy = impl->easy;
  CURLcode code = CURLE_OK;
  // The first failing option sticks in `code`, and later options are skipped.
  auto set = [&](CURLoption option, auto value) {
    if (code == CURLE_OK) code = curl_easy_setopt(easy, option, value);
  };
  set(CURLOPT_ERRORBUFFER, impl->error);
  set(CURLOPT_CURLU, impl->url);
  set(CURLOPT_NOSIGNAL, 1L);
  // Ending a request (cancelled, timed out) does not wait for a name lookup that hangs; the
  // lookup's thread finishes on its own.
  set(CURLOPT_QUICK_EXIT, 1L);
  set(CURLOPT_SHARE, shared_->share);
  set(CURLOPT_PROTOCOLS_STR, "http,https");
  set(CURLOPT_FOLLOWLOCATION, 1L);
  set(CURLOPT_MAXREDIRS, kMaxRedirects);
  set(CURLOPT_REDIR_PROTOCOLS_STR, https ? "https" : "http,https");
  set(CURLOPT_SSL_VERIFYPEER, 1L);
  set(CURLOPT_SSL_VERIFYHOST, 2L);
  set(CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<std::int64_t>(1, timeout.count())));
  set(CURLOPT_HTTPHEADER, impl->headers);
  set(CURLOPT_WRITEFUNCTION, response_write);
  set(CURLOPT_WRITEDATA, impl.get());
  set(CURLOPT_HEADERFUNCTION, response_header);
  set(CURLOPT_HEADERDATA, impl.get());
  // Fewer, larger reads for long bodies such as an installer.
  set(CURLOPT_BUFFERSIZE, 512L * 1024);
  if (options.user_agent) set(CURLOPT_USERAGENT, options.user_agent->c_str());
  if (options.test_ca_file) set(CURLOPT_CAINFO, options.test_ca_file->c_str());
  if (shared_->resolve != nullptr) set(CURLOPT_RESOLVE, shared_->resolve);
  if (code != CURLE_OK) {
    return fail(curl_failure(code, nullptr));
  }
  // Adding the easy handle starts nothing; await_headers drives the transfer, and the stop token
  // can end it.
  if (CURLMcode mc = curl_multi_add_handle(impl->multi, easy); mc != CURLM_OK) {
    return fail(curl_multi_strerror(mc));
  }
  if (auto ready = impl->await_headers(); !ready) {
    return fail(ready.error());
  }
  return HttpResponse(std::move(impl));
}

}  // namespace velto::net
