#pragma once
// Punycode (RFC 3492) for IDNA labels, without the "xn--" prefix.
#include <optional>
#include <string>
#include <string_view>

namespace velto::net::url_detail {

std::optional<std::u32string> punycode_decode(std::string_view input);
std::optional<std::string> punycode_encode(std::u32string_view input);

}  // namespace velto::net::url_detail
