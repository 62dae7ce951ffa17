#pragma once
// The parsed form of a URL, shared by the parser, the host code and the serialiser.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "net/url.h"

namespace velto::net::url_detail {

struct Host {
  HostKind kind = HostKind::None;
  std::string text;  // serialised: "" for None/Empty, "[...]" for Ipv6
};

struct UrlRecord {
  std::string scheme;
  std::string username;
  std::string password;
  Host host;
  std::optional<std::uint16_t> port;
  bool opaque_path = false;
  // Segments of a hierarchical path, or one element holding the whole opaque path.
  std::vector<std::string> path;
  std::optional<std::string> query;
  std::optional<std::string> fragment;
};

bool is_special_scheme(std::string_view scheme);
// The special scheme's default port; none for file and non-special schemes.
std::optional<std::uint16_t> default_port(std::string_view scheme);

Result<UrlRecord> parse_record(std::string_view input, const UrlRecord* base);

std::string serialize_path(const UrlRecord& url);
std::string serialize_url(const UrlRecord& url);

}  // namespace velto::net::url_detail
