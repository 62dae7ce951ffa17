#pragma once
// Host parsing: domains (with IDNA), IPv4, IPv6 and opaque hosts.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"
#include "net/url_record.h"

namespace velto::net::url_detail {

// `input` is the raw host text between the authority's delimiters (may hold "%XX").
Result<Host> parse_host(std::string_view input, bool is_opaque);

// Domain to ASCII with UTS #46 (non-transitional, no hyphen or DNS length checks).
Result<std::string> domain_to_ascii(std::string_view domain);

bool ends_in_number(std::string_view domain);
Result<std::uint32_t> parse_ipv4(std::string_view input);
Result<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view input);
std::string serialize_ipv4(std::uint32_t address);
std::string serialize_ipv6(const std::array<std::uint16_t, 8>& address);

}  // namespace velto::net::url_detail
