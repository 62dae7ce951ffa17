#pragma once
// The version feed's record and its validation.
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>

#include "base/json_record.h"
#include "base/result.h"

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

// The feed's rules in order; the first failing one gives its text.
Status validate_release(const Release& release);

}  // namespace velto
