/*
 * Parses Semantic Versioning text with a cursor: each helper takes the unread rest by reference,
 * removes what it accepted, leaves it untouched on failure and names the part it was reading in
 * its error. Version::parse chains three numbers with dots between, an optional pre-release after
 * '-' and optional build metadata after '+', then refuses any leftover character. The ordering
 * compares the numbers, then the pre-release identifier lists, then the build lists, then raw
 * bytes.
 */
#include "base/semver.h"

#include "base/ascii.h"

#include <fmt/format.h>

#include <vector>

namespace velto {

namespace {

constexpr std::string_view kMajor = "major version number";
constexpr std::string_view kMinor = "minor version number";
constexpr std::string_view kPatch = "patch version number";
constexpr std::string_view kPre = "pre-release identifier";
constexpr std::string_view kBuild = "build metadata";

bool is_ident_char(char c) { return is_ascii_digit(c) || is_ascii_alpha(c) || c == '-'; }

// The character at the front of `rest`, quoted for an error text.
std::string quoted_char(std::string_view rest) {
  const auto b = static_cast<unsigned char>(rest.front());
  if (b == '\'') return "'\\''";
  if (b == '\\') return "'\\\\'";
  if (b == '\t') return "'\\t'";
  if (b == '\n') return "'\\n'";
  if (b == '\r') return "'\\r'";
  if (b < 0x20 || b == 0x7F) return fmt::format("'\\u{{{:x}}}'", b);
  std::size_t len = 1;
  if (b >= 0xC0) {
    while (len < rest.size() && len < 4 && (static_cast<unsigned char>(rest[len]) & 0xC0) == 0x80) {
      ++len;
    }
  }
  return fmt::format("'{}'", rest.substr(0, len));
}

Result<std::uint64_t> parse_number(std::string_view& rest, std::string_view what) {
  if (rest.empty()) return fail(fmt::format("unexpected end of input while parsing {}", what));
  if (!is_ascii_digit(rest.front())) {
    return fail(fmt::format("unexpected character {} while parsing {}", quoted_char(rest), what));
  }
  std::size_t len = 0;
  std::uint64_t value = 0;
  while (len < rest.size() && is_ascii_digit(rest[len])) {
    const auto digit = static_cast<std::uint64_t>(rest[len] - '0');
    // Checked before multiplying: value*10+digit fits exactly when value <= (UINT64_MAX-digit)/10.
    // With 1844674407370955161 read so far, a final 5 gives UINT64_MAX and a final 6 fails.
    if (value > (UINT64_MAX - digit) / 10) {
      return fail(fmt::format("value of {} exceeds u64::MAX", what));
    }
    value = value * 10 + digit;
    ++len;
  }
  // Tested after the whole digit run, so "0" passes, "01" fails, and a long zero-led number
  // reports overflow first.
  if (len > 1 && rest.front() == '0') return fail(fmt::format("invalid leading zero in {}", what));
  rest.remove_prefix(len);
  return value;
}

Status expect_dot(std::string_view& rest, std::string_view after) {
  if (rest.empty()) return fail(fmt::format("unexpected end of input while parsing {}", after));
  if (rest.front() != '.') {
    return fail(fmt::format("unexpected character {} after {}", quoted_char(rest), after));
  }
  rest.remove_prefix(1);
  return {};
}

// Dot-separated identifiers up to the first character that cannot belong to one.
Result<std::string> parse_identifiers(std::string_view& rest, std::string_view what,
                                      bool numeric_leading_zero_allowed) {
  // `pos` runs across all segments; a dot continues only into another segment, so "rc.1+b" yields
  // "rc.1" and leaves "+b".
  std::size_t pos = 0;
  for (;;) {
    const std::size_t start = pos;
    bool all_digits = true;
    while (pos < rest.size() && is_ident_char(rest[pos])) {
      all_digits = all_digits && is_ascii_digit(rest[pos]);
      ++pos;
    }
    if (pos == start) {
      // An empty segment: the error names the blocking character unless it is '.', '+' or the end,
      // e.g. "1.2.3-$" gives unexpected character '$', while "1.2.3-" and "1.2.3-rc." give empty
      // identifier segment.
      if (pos < rest.size() && rest[pos] != '.' && rest[pos] != '+') {
        return fail(fmt::format("unexpected character {} while parsing {}",
                                quoted_char(rest.substr(pos)), what));
      }
      return fail(fmt::format("empty identifier segment in {}", what));
    }
    // Build metadata passes true, so "+001" is accepted while "-01" is not; "0" alone and "0a" are
    // fine in both.
    if (!numeric_leading_zero_allowed && all_digits && pos - start > 1 && rest[start] == '0') {
      return fail(fmt::format("invalid leading zero in {}", what));
    }
    if (pos < rest.size() && rest[pos] == '.') {
      ++pos;
      continue;
    }
    break;
  }
  std::string out(rest.substr(0, pos));
  rest.remove_prefix(pos);
  return out;
}

std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = s.find('.', start);
    // Empty parts are kept: "" gives one empty part, which is how two absent build strings compare
    // equal.
    parts.push_back(s.substr(start, dot == std::string_view::npos ? dot : dot - start));
    if (dot == std::string_view::npos) return parts;
    start = dot + 1;
  }
}

bool all_digits(std::string_view s) {
  for (char c : s) {
    if (!is_ascii_digit(c)) return false;
  }
  return true;
}

// Numeric identifiers rank below alphanumeric ones and compare by value (exact for any length);
// alphanumeric ones compare by bytes.
std::strong_ordering compare_identifier(std::string_view a, std::string_view b) {
  const bool an = all_digits(a), bn = all_digits(b);
  if (an != bn) return an ? std::strong_ordering::less : std::strong_ordering::greater;
  if (an) {
    // Leading zeros are stripped (all zeros become empty), so a longer digit run is the larger
    // value and equal lengths compare bytewise; "10" vs "9" ranks greater by size, with no integer
    // conversion to overflow.
    a.remove_prefix(std::min(a.find_first_not_of('0'), a.size()));
    b.remove_prefix(std::min(b.find_first_not_of('0'), b.size()));
    if (a.size() != b.size()) return a.size() <=> b.size();
  }
  return a.compare(b) <=> 0;
}

std::strong_ordering compare_identifier_lists(std::string_view a, std::string_view b) {
  const auto pa = split_dots(a), pb = split_dots(b);
  for (std::size_t i = 0; i < pa.size() && i < pb.size(); ++i) {
    if (auto c = compare_identifier(pa[i], pb[i]); c != 0) return c;
  }
  // All shared identifiers equal: the longer list ranks higher, so "alpha" < "alpha.1".
  return pa.size() <=> pb.size();
}

}  // namespace

Result<Version> Version::parse(std::string_view text) {
  if (text.empty()) return fail("empty string, expected a semver version");
  std::string_view rest = text;
  Version v;
  auto major = parse_number(rest, kMajor);
  if (!major) return fail(major.error());
  if (auto dot = expect_dot(rest, kMajor); !dot) return fail(dot.error());
  auto minor = parse_number(rest, kMinor);
  if (!minor) return fail(minor.error());
  if (auto dot = expect_dot(rest, kMinor); !dot) return fail(dot.error());
  auto patch = parse_number(rest, kPatch);
  if (!patch) return fail(patch.error());
  v.major_ = *major;
  v.minor_ = *minor;
  v.patch_ = *patch;
  std::string_view last = kPatch;
  if (!rest.empty() && rest.front() == '-') {
    rest.remove_prefix(1);
    auto pre = parse_identifiers(rest, kPre, false);
    if (!pre) return fail(pre.error());
    v.pre_ = std::move(*pre);
    last = kPre;
  }
  if (!rest.empty() && rest.front() == '+') {
    rest.remove_prefix(1);
    auto build = parse_identifiers(rest, kBuild, true);
    if (!build) return fail(build.error());
    v.build_ = std::move(*build);
    last = kBuild;
  }
  if (!rest.empty()) {
    return fail(fmt::format("unexpected character {} after {}", quoted_char(rest), last));
  }
  return v;
}

// Numbers print without leading zeros and identifiers are stored as read, so for a parsed version
// this rebuilds the input text exactly.
std::string Version::str() const {
  std::string out = fmt::format("{}.{}.{}", major_, minor_, patch_);
  if (!pre_.empty()) out += "-" + pre_;
  if (!build_.empty()) out += "+" + build_;
  return out;
}

std::strong_ordering operator<=>(const Version& a, const Version& b) {
  if (auto c = a.major_ <=> b.major_; c != 0) return c;
  if (auto c = a.minor_ <=> b.minor_; c != 0) return c;
  if (auto c = a.patch_ <=> b.patch_; c != 0) return c;
  // No pre-release ranks above any pre-release.
  if (a.pre_.empty() != b.pre_.empty()) {
    return a.pre_.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  }
  if (!a.pre_.empty()) {
    if (auto c = compare_identifier_lists(a.pre_, b.pre_); c != 0) return c;
  }
  // No build metadata ranks below any; bytes settle what precedence leaves equal ("1" vs "01").
  if (a.build_.empty() != b.build_.empty()) {
    return a.build_.empty() ? std::strong_ordering::less : std::strong_ordering::greater;
  }
  if (auto c = compare_identifier_lists(a.build_, b.build_); c != 0) return c;
  // Build lists compare numerically, so "1" and "01" tie there; the byte comparison then puts "01"
  // first and keeps the order total.
  return a.build_.compare(b.build_) <=> 0;
}

}  // namespace velto
