// Domain to ASCII: UTS #46 processing with the URL rules' flags (CheckHyphens off, CheckBidi
// and CheckJoiners on, STD3 rules off, non-transitional, no DNS length check), over our own
// Unicode tables so that every build gives the same answer.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "base/ascii.h"
#include "base/text.h"
#include "net/unicode.h"
#include "net/url_host.h"
#include "net/url_punycode.h"

namespace velto::net::url_detail {
namespace {

using unicode::BidiClass;
using unicode::IdnaStatus;
using unicode::JoiningType;

constexpr const char* kBadName = "invalid international domain name";
constexpr char32_t kZwnj = 0x200C, kZwj = 0x200D;
// Canonical combining class of a virama; a joiner right after such a character is allowed without
// the joining-type context.
constexpr std::uint8_t kVirama = 9;

bool is_ascii(std::u32string_view text) {
  return std::all_of(text.begin(), text.end(), [](char32_t c) { return c < 0x80; });
}

// Matches "xn--" in either letter case, on both byte labels and code-point labels.
template <typename Text>
bool starts_with_ace_prefix(const Text& label) {
  return label.size() >= 4 && (label[0] == 'x' || label[0] == 'X') &&
         (label[1] == 'n' || label[1] == 'N') && label[2] == '-' && label[3] == '-';
}

// The plain case of the URL rules: ASCII and no label with the ACE prefix is only lowercased.
bool is_plain_ascii_domain(std::string_view domain) {
  // Any non-ASCII byte sends the domain through full processing. The label loop runs while start
  // <= size, so the empty last label after a trailing dot is also tested; it ends when start
  // reaches size + 1.
  for (unsigned char c : domain) {
    if (c >= 0x80) return false;
  }
  for (std::size_t start = 0; start <= domain.size();) {
    std::size_t dot = domain.find('.', start);
    if (dot == std::string_view::npos) dot = domain.size();
    if (starts_with_ace_prefix(domain.substr(start, dot - start))) return false;
    start = dot + 1;
  }
  return true;
}

// Step 1 of the processing: map, drop ignored code points, refuse disallowed ones.
bool map_domain(std::u32string_view domain, std::u32string& out) {
  for (char32_t c : domain) {
    std::u32string_view mapping;
    // The mapping view is only used for Mapped; one Disallowed code point anywhere fails the whole
    // domain.
    switch (unicode::idna_status(c, &mapping)) {
      case IdnaStatus::Valid: out.push_back(c); break;
      case IdnaStatus::Mapped: out.append(mapping); break;
      case IdnaStatus::Ignored: break;
      case IdnaStatus::Disallowed: return false;
    }
  }
  return true;
}

// RFC 5892 appendix A.1 and A.2.
bool joiners_allowed(std::u32string_view label) {
  for (std::size_t i = 0; i < label.size(); ++i) {
    if (label[i] != kZwnj && label[i] != kZwj) continue;
    // Both joiners are allowed after a virama. Otherwise ZWJ fails, and ZWNJ needs the joining
    // context checked below, skipping transparent (T) characters on both sides.
    if (i > 0 && unicode::combining_class(label[i - 1]) == kVirama) continue;
    if (label[i] == kZwj) return false;
    // ZWNJ: (L|D) T* before it and T* (R|D) after it.
    std::size_t before = i;
    while (before > 0 && unicode::joining_type(label[before - 1]) == JoiningType::T) --before;
    if (before == 0) return false;
    const JoiningType left = unicode::joining_type(label[before - 1]);
    if (left != JoiningType::L && left != JoiningType::D) return false;
    std::size_t after = i + 1;
    while (after < label.size() && unicode::joining_type(label[after]) == JoiningType::T) ++after;
    if (after == label.size()) return false;
    const JoiningType right = unicode::joining_type(label[after]);
    if (right != JoiningType::R && right != JoiningType::D) return false;
  }
  return true;
}

// The validity criteria of UTS #46 section 4.1 but the bidi rule.
bool label_is_valid(std::u32string_view label, bool decoded) {
  // An empty label, as after a trailing dot, is accepted here; the caller checks for an empty
  // result.
  if (label.empty()) return true;
  if (decoded) {
    // What mapping and normalisation made is already so; a decoded label must be so too.
    if (unicode::to_nfc(label) != label) return false;
    if (starts_with_ace_prefix(label)) return false;
    if (label.find(U'.') != std::u32string_view::npos) return false;
  }
  if (unicode::is_mark(label.front())) return false;
  for (char32_t c : label) {
    if (unicode::idna_status(c) != IdnaStatus::Valid) return false;
  }
  return joiners_allowed(label);
}

bool is_rtl(BidiClass b) { return b == BidiClass::R || b == BidiClass::AL; }

// One R, AL or AN character in any label makes the bidi rule apply to every label, including plain
// left-to-right ones.
bool is_bidi_domain(const std::vector<std::u32string>& labels) {
  for (const std::u32string& label : labels) {
    for (char32_t c : label) {
      const BidiClass b = unicode::bidi_class(c);
      if (is_rtl(b) || b == BidiClass::AN) return true;
    }
  }
  return false;
}

// The six conditions of RFC 5893 section 2.
bool bidi_allowed(std::u32string_view label) {
  if (label.empty()) return true;
  const BidiClass first = unicode::bidi_class(label.front());
  // Rule 1: the first character sets the label's direction. An RTL label may hold R, AL, AN and EN
  // but not L. An LTR label may hold L and EN but not R, AL or AN. Any class not listed fails
  // both.
  if (first != BidiClass::L && !is_rtl(first)) return false;
  const bool rtl = is_rtl(first);
  bool has_en = false, has_an = false;
  for (char32_t c : label) {
    switch (unicode::bidi_class(c)) {
      case BidiClass::L:
        if (rtl) return false;
        break;
      case BidiClass::R:
      case BidiClass::AL:
        if (!rtl) return false;
        break;
      case BidiClass::AN:
        if (!rtl) return false;
        has_an = true;
        break;
      case BidiClass::EN: has_en = true; break;
      case BidiClass::ES:
      case BidiClass::CS:
      case BidiClass::ET:
      case BidiClass::ON:
      case BidiClass::BN:
      case BidiClass::NSM: break;
      default: return false;
    }
  }
  // Rule 4: EN and AN digits may not mix in an RTL label. The last character that is not an NSM
  // then decides the ending rules.
  if (rtl && has_en && has_an) return false;
  std::size_t end = label.size();
  while (end > 0 && unicode::bidi_class(label[end - 1]) == BidiClass::NSM) --end;
  if (end == 0) return false;
  const BidiClass last = unicode::bidi_class(label[end - 1]);
  if (rtl) return is_rtl(last) || last == BidiClass::EN || last == BidiClass::AN;
  return last == BidiClass::L || last == BidiClass::EN;
}

}  // namespace

Result<std::string> domain_to_ascii(std::string_view domain) {
  // Example: "Example.COM" is only lowercased to "example.com", with no validity checks; an empty
  // domain fails here.
  if (is_plain_ascii_domain(domain)) {
    if (domain.empty()) return fail(kBadName);
    return ascii_lower(domain);
  }
  std::u32string mapped;
  if (!map_domain(to_code_points(domain), mapped)) return fail(kBadName);
  // Labels are split after mapping and NFC, so a label's text is already mapped when its ACE
  // prefix is tested.
  const std::u32string normalized = unicode::to_nfc(mapped);

  std::vector<std::u32string> labels;
  for (std::size_t start = 0;;) {
    const std::size_t dot = normalized.find(U'.', start);
    std::u32string label = normalized.substr(start, dot - start);
    // An "xn--" label must be ASCII and must decode to a non-empty label with a non-ASCII
    // character that passes the stricter decoded checks. Its decoded form replaces it, so it is
    // Punycode-encoded again below.
    if (starts_with_ace_prefix(label)) {
      if (!is_ascii(label)) return fail(kBadName);
      auto decoded = punycode_decode(to_utf8(std::u32string_view(label).substr(4)));
      if (!decoded || decoded->empty() || is_ascii(*decoded)) return fail(kBadName);
      if (!label_is_valid(*decoded, true)) return fail(kBadName);
      label = std::move(*decoded);
    } else if (!label_is_valid(label, false)) {
      return fail(kBadName);
    }
    labels.push_back(std::move(label));
    // Splitting stops after the label with no dot after it; "a." yields the labels "a" and "" and
    // comes out as "a.".
    if (dot == std::u32string::npos) break;
    start = dot + 1;
  }
  if (is_bidi_domain(labels) &&
      !std::all_of(labels.begin(), labels.end(), [](const auto& l) { return bidi_allowed(l); })) {
    return fail(kBadName);
  }

  std::string result;
  for (std::size_t i = 0; i < labels.size(); ++i) {
    if (i > 0) result += '.';
    if (is_ascii(labels[i])) {
      result += to_utf8(labels[i]);
      continue;
    }
    auto encoded = punycode_encode(labels[i]);
    if (!encoded) return fail(kBadName);
    result += "xn--";
    result += *encoded;
  }
  // Fails when the result is one empty label, for example when mapping ignored every code point.
  if (result.empty()) return fail(kBadName);
  return result;
}

}  // namespace velto::net::url_detail
