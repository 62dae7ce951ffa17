/*
 * Turns the raw host text of a URL authority into a typed Host whose text is already in serialised
 * form. Bracketed text goes to the IPv6 parser. Hosts of non-special schemes are only checked and
 * percent-encoded. All other text is percent-decoded, converted to ASCII with IDNA and checked for
 * forbidden characters, then taken as IPv4 when its last label is a number and as a domain
 * otherwise.
 */
#include "net/url_host.h"

#include "base/text.h"
#include "net/url_percent.h"

namespace velto::net::url_detail {
namespace {

bool is_forbidden_host_char(unsigned char c) {
  switch (c) {
    case 0x00:
    case 0x09:
    case 0x0A:
    case 0x0D:
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|': return true;
    default: return false;
  }
}

bool has_forbidden_domain_char(std::string_view text) {
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (is_forbidden_host_char(c) || c <= 0x1F || c == '%' || c == 0x7F) return true;
  }
  return false;
}

Result<Host> parse_opaque_host(std::string_view input) {
  for (char c : input) {
    if (is_forbidden_host_char(static_cast<unsigned char>(c)))
      return fail("invalid host character");
  }
  Host host{HostKind::Opaque, {}};
  append_encoded(host.text, input, EncodeSet::C0Control);
  return host;
}

}  // namespace

Result<Host> parse_host(std::string_view input, bool is_opaque) {
  // A lone "[" fails the size check; "[0:0::1]" hands "0:0::1" to parse_ipv6 and is stored
  // re-serialised as "[::1]".
  if (!input.empty() && input.front() == '[') {
    if (input.size() < 2 || input.back() != ']') return fail("invalid IPv6 address");
    auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return fail(address.error());
    Host host{HostKind::Ipv6, "["};
    host.text += serialize_ipv6(*address);
    host.text += ']';
    return host;
  }
  if (is_opaque) return parse_opaque_host(input);

  std::string decoded = percent_decode(input);
  if (!is_valid_utf8(decoded)) decoded = decode_utf8_lossy(decoded);
  // Checked on the whole text first, so that nothing IDNA does to a label (or a NUL that
  // would end it early) can hide a forbidden character; checked again for what mapping made.
  if (has_forbidden_domain_char(decoded)) return fail("invalid domain character");
  auto ascii = domain_to_ascii(decoded);
  if (!ascii) return fail(ascii.error());
  if (has_forbidden_domain_char(*ascii)) return fail("invalid domain character");
  if (ends_in_number(*ascii)) {
    auto address = parse_ipv4(*ascii);
    if (!address) return fail(address.error());
    return Host{HostKind::Ipv4, serialize_ipv4(*address)};
  }
  return Host{HostKind::Domain, std::move(*ascii)};
}

}  // namespace velto::net::url_detail
