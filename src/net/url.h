#pragma once
// WHATWG URL parser.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace velto::net {

enum class HostKind { None, Empty, Domain, Ipv4, Ipv6, Opaque };

class Url {
 public:
  // Errors are short English texts ("relative URL without a base", "invalid port number",
  // "invalid domain character", ...).
  static Result<Url> parse(std::string_view input, const Url* base = nullptr);

  const std::string& href() const { return href_; }  // the serialisation
  std::string scheme() const;                        // "https", without ":"
  std::string username() const;
  std::string password() const;
  std::string host() const;  // serialised host ("example.com", "1.2.3.4", "[::1]"); "" when none
  HostKind host_kind() const;
  std::optional<std::uint16_t> port() const;    // none for the scheme's default port
  std::string path() const;                     // serialised path
  std::optional<std::string> query() const;     // without "?"
  std::optional<std::string> fragment() const;  // without "#"
  bool is_special() const;

  friend bool operator==(const Url& a, const Url& b) { return a.href_ == b.href_; }

 private:
  Url() = default;
  std::string href_;
  // The parsed components; shared, so copies stay cheap.
  struct Parts;
  std::shared_ptr<const Parts> parts_;
};

}  // namespace velto::net
