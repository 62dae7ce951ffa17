// Domain to ASCII: UTS #46 processing through libidn2, label by label.
//
// libidn2 applies IDNA2008 rules that the URL standard does not use: hyphen positions, DNS
// lengths and IDNA2008's disallowed list (symbols such as U+2603 are valid in UTS #46). So
// ASCII labels are handled here, and a label that libidn2 refuses only as disallowed is
// retried with transitional processing, which maps and checks by the UTS #46 table alone, when
// the label holds none of the characters where the two processings differ.
#include <idn2.h>

#include <cstdlib>

#include "base/text.h"
#include "net/url_host.h"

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

int lookup(const std::string& label, int flags, std::string& out) {
  char* result = nullptr;
  int rc = idn2_lookup_u8(reinterpret_cast<const uint8_t*>(label.c_str()),
                          reinterpret_cast<uint8_t**>(&result), flags | IDN2_NFC_INPUT);
  if (rc == IDN2_OK && result != nullptr) out = result;
  idn2_free(result);
  return rc;
}

Result<std::string> label_to_ascii(std::string_view label) {
  if (is_ascii(label) && !starts_with_ace_prefix(label)) return ascii_lower(label);
  std::string input = is_ascii(label) ? ascii_lower(label) : std::string(label);
  std::string out;
  int rc = lookup(input, IDN2_NONTRANSITIONAL, out);
  if (rc == IDN2_DISALLOWED && !has_deviation(input)) rc = lookup(input, IDN2_TRANSITIONAL, out);
  if (rc != IDN2_OK) return fail("invalid international domain name");
  return out;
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
  if (result.empty()) return fail("invalid international domain name");
  return result;
}

}  // namespace velto::net::url_detail
