/*
 * Builds, at compile time, one 256-entry byte table per percent-encode set, and uses the tables to
 * percent-encode bytes and to decode "%XX" sequences. The sets nest: Query, Path and Userinfo each
 * add characters to the one before it. SpecialQuery adds only the apostrophe to Query, and
 * Fragment branches off C0Control with its own additions.
 */
#include "net/url_percent.h"

#include <array>

#include "base/ascii.h"

namespace velto::net::url_detail {
namespace {

using Table = std::array<bool, 256>;

constexpr Table make_table(EncodeSet set) {
  Table t{};
  // The base rule every set shares: bytes below 0x20 and above 0x7E are encoded, which covers DEL
  // and every byte of a multi-byte UTF-8 sequence.
  for (int b = 0; b < 256; ++b) t[b] = b < 0x20 || b > 0x7E;
  if (set == EncodeSet::C0Control) return t;
  auto add = [&t](std::string_view chars) {
    for (char c : chars) t[static_cast<unsigned char>(c)] = true;
  };
  if (set == EncodeSet::Fragment) {
    add(" \"<>`");
    return t;
  }
  add(" \"#<>");
  if (set == EncodeSet::Query) return t;
  if (set == EncodeSet::SpecialQuery) {
    add("'");
    return t;
  }
  // Path builds on Query, not on SpecialQuery, so the apostrophe stays literal in paths.
  add("?`{}");
  if (set == EncodeSet::Path) return t;
  add("/:;=@[\\]^|");
  return t;
}

// The order must follow the EncodeSet enumerators, because in_encode_set indexes this array by the
// enum's cast value.
constexpr std::array<Table, 6> kTables = {
    make_table(EncodeSet::C0Control), make_table(EncodeSet::Fragment),
    make_table(EncodeSet::Query),     make_table(EncodeSet::SpecialQuery),
    make_table(EncodeSet::Path),      make_table(EncodeSet::Userinfo)};

constexpr char kHex[] = "0123456789ABCDEF";

}  // namespace

bool in_encode_set(unsigned char byte, EncodeSet set) {
  return kTables[static_cast<std::size_t>(set)][byte];
}

void append_encoded(std::string& out, unsigned char byte, EncodeSet set) {
  if (!in_encode_set(byte, set)) {
    out.push_back(static_cast<char>(byte));
    return;
  }
  out.push_back('%');
  // High nibble first, then the low nibble, in upper case: byte 0xE9 gives "%E9".
  out.push_back(kHex[byte >> 4]);
  out.push_back(kHex[byte & 0xF]);
}

void append_encoded(std::string& out, std::string_view bytes, EncodeSet set) {
  for (char c : bytes) append_encoded(out, static_cast<unsigned char>(c), set);
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  // Only meaningful for hex digits, since anything else falls into the upper-case branch;
  // percent_decode checks both digits before calling.
  return c - 'A' + 10;
}

std::string percent_decode(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  for (std::size_t i = 0; i < input.size(); ++i) {
    // Needs two characters after the '%': "%41" decodes to 'A', while "%4" at the end or "%zz" is
    // copied unchanged.
    if (input[i] == '%' && i + 2 < input.size() && is_ascii_hex_digit(input[i + 1]) &&
        is_ascii_hex_digit(input[i + 2])) {
      out.push_back(static_cast<char>(hex_value(input[i + 1]) * 16 + hex_value(input[i + 2])));
      i += 2;
    } else {
      out.push_back(input[i]);
    }
  }
  return out;
}

}  // namespace velto::net::url_detail
