// Domain to ASCII: UTS #46 processing through libidn2, label by label.
//
// libidn2 applies IDNA2008 rules that the URL standard does not use: hyphen positions, DNS
// lengths and IDNA2008's disallowed list (symbols such as U+2603 are valid in UTS #46). So
// ASCII labels are handled here; a label that libidn2 refuses only as disallowed is retried
// with transitional processing, which maps and checks by the UTS #46 table alone, when the
// label holds none of the characters where the two processings differ; hyphens are dealt with
// below.
#include <idn2.h>

#include <algorithm>
#include <cstdlib>

#include "base/text.h"
#include "net/url_host.h"
#include "net/url_punycode.h"

namespace velto::net::url_detail {
namespace {

bool is_ascii(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

bool starts_with_ace_prefix(std::string_view label) {
  return label.size() >= 4 && (label[0] == 'x' || label[0] == 'X') &&
         (label[1] == 'n' || label[1] == 'N') && label[2] == '-' && label[3] == '-';
}

// ß, ς, ZWNJ and ZWJ: mapped differently by transitional processing.
bool has_deviation(std::string_view label) {
  return label.find("\xC3\x9F") != std::string_view::npos ||
         label.find("\xCF\x82") != std::string_view::npos ||
         label.find("\xE2\x80\x8C") != std::string_view::npos ||
         label.find("\xE2\x80\x8D") != std::string_view::npos;
}

constexpr const char* kBadName = "invalid international domain name";

int lookup(const std::string& label, int flags, std::string& out) {
  char* result = nullptr;
  int rc = idn2_lookup_u8(reinterpret_cast<const uint8_t*>(label.c_str()),
                          reinterpret_cast<uint8_t**>(&result), flags | IDN2_NFC_INPUT);
  if (rc == IDN2_OK && result != nullptr) out = result;
  idn2_free(result);
  return rc;
}

int map_label(const std::string& label, std::string& out) {
  int rc = lookup(label, IDN2_NONTRANSITIONAL, out);
  if (rc == IDN2_DISALLOWED && !has_deviation(label)) rc = lookup(label, IDN2_TRANSITIONAL, out);
  return rc;
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// libidn2 refuses hyphens at the label's ends and in the third and fourth places; the URL
// rules allow them. Each hyphen-free piece is mapped and checked alone, then the pieces are
// joined again.
Result<std::string> map_by_pieces(std::string_view label) {
  std::u32string joined;
  for (std::size_t start = 0;;) {
    const std::size_t dash = label.find('-', start);
    const std::string_view piece =
        label.substr(start, dash == std::string_view::npos ? dash : dash - start);
    std::string mapped = is_ascii(piece) ? ascii_lower(piece) : std::string();
    if (!is_ascii(piece) && map_label(std::string(piece), mapped) != IDN2_OK) return fail(kBadName);
    if (starts_with_ace_prefix(mapped)) {
      auto decoded = punycode_decode(std::string_view(mapped).substr(4));
      if (!decoded) return fail(kBadName);
      joined += *decoded;
    } else {
      for (char c : mapped) joined.push_back(static_cast<unsigned char>(c));
    }
    if (dash == std::string_view::npos) break;
    joined.push_back(U'-');
    start = dash + 1;
  }
  if (std::all_of(joined.begin(), joined.end(), [](char32_t c) { return c < 0x80; })) {
    return std::string(joined.begin(), joined.end());
  }
  auto encoded = punycode_encode(joined);
  if (!encoded) return fail(kBadName);
  return "xn--" + *encoded;
}

Result<std::string> label_to_ascii(std::string_view label) {
  if (is_ascii(label) && !starts_with_ace_prefix(label)) return ascii_lower(label);
  const std::string input = is_ascii(label) ? ascii_lower(label) : std::string(label);
  std::string out;
  const int rc = map_label(input, out);
  if (rc == IDN2_OK) return out;
  if (rc != IDN2_2HYPHEN && rc != IDN2_HYPHEN_STARTEND) return fail(kBadName);
  if (!is_ascii(input)) return map_by_pieces(input);
  // An A-label whose Unicode form has such hyphens: it must come back unchanged.
  auto decoded = punycode_decode(std::string_view(input).substr(4));
  if (!decoded) return fail(kBadName);
  std::string unicode;
  for (char32_t c : *decoded) append_utf8(unicode, c);
  auto again = map_by_pieces(unicode);
  if (!again || *again != input) return fail(kBadName);
  return input;
}

// U+002E and the three characters that UTS #46 maps to it.
std::size_t dot_length(std::string_view s, std::size_t i) {
  if (s[i] == '.') return 1;
  if (s.substr(i, 3) == "\xE3\x80\x82" || s.substr(i, 3) == "\xEF\xBC\x8E" ||
      s.substr(i, 3) == "\xEF\xBD\xA1") {
    return 3;
  }
  return 0;
}

}  // namespace

Result<std::string> domain_to_ascii(std::string_view domain) {
  std::string result;
  if (is_ascii(domain)) {
    result = ascii_lower(domain);
    bool plain = true;
    for (std::size_t start = 0; start <= result.size() && plain;) {
      std::size_t dot = result.find('.', start);
      if (dot == std::string::npos) dot = result.size();
      plain = !starts_with_ace_prefix(std::string_view(result).substr(start, dot - start));
      start = dot + 1;
    }
    if (plain && !result.empty()) return result;
    result.clear();
  }
  std::size_t start = 0;
  for (std::size_t i = 0; i <= domain.size();) {
    std::size_t dot = i < domain.size() ? dot_length(domain, i) : 1;
    if (dot == 0) {
      ++i;
      continue;
    }
    std::string_view label = domain.substr(start, i - start);
    if (!label.empty()) {
      auto ascii = label_to_ascii(label);
      if (!ascii) return ascii;
      result += *ascii;
    }
    if (i < domain.size()) result += '.';
    i += dot;
    start = i;
  }
  if (result.empty()) return fail(kBadName);
  return result;
}

}  // namespace velto::net::url_detail
