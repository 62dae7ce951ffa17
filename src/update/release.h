#pragma once
// The version feed's record and the decisions taken on it: decoding and validation, the
// comparison with the running version, the refusal window, the query added to an address.
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>

#include "base/json_record.h"
#include "base/result.h"
#include "update/updater.h"

namespace velto {

struct Release {
  std::string version;
  std::string url;
  std::string sha256;
  std::uint64_t size = 0;

  static constexpr std::string_view json_name = "Release";
  static constexpr auto json_fields() {
    return std::tuple{
        json::required("version", &Release::version), json::required("url", &Release::url),
        json::required("sha256", &Release::sha256), json::required("size", &Release::size)};
  }
};

// Trimmed of White_Space: exactly 64 ASCII hexadecimal digits (either case).
bool is_sha256_hex(std::string_view text);
std::string sha256_text_error();
// The expected digest as compared: trimmed, lower-cased in ASCII.
std::string normalized_sha256(std::string_view text);

// The feed body as a Release: lossy UTF-8, then the strict record decoder.
Result<Release> decode_release(std::string_view body);
// The feed's rules in order; the first failing one gives its text.
Status validate_release(const Release& release);
// True only when both parse (trimmed) and the remote ranks strictly above the local version.
bool is_newer(std::string_view remote, std::string_view local);
// True while `refusal` postpones `version` (same text byte for byte, less than 24 h ago; a
// refusal in the future counts as just made).
bool refusal_holds(const Refusal& refusal, std::string_view version, std::uint64_t now);
// `url` + ("&" when it holds "?", else "?") + `query`.
std::string append_query(std::string_view url, std::string_view query);

}  // namespace velto
