/*
 * Converts between a label's code points and its Punycode ASCII form. Decoding copies the basic
 * characters before the last '-'. It then reads variable-length integers whose digit weights come
 * from threshold() under the current bias, and inserts one code point per integer at a computed
 * position. Encoding handles the code points in increasing order and emits one integer per
 * occurrence. Both adapt the bias after each code point and return nullopt rather than let a value
 * pass 0x7FFFFFFF.
 */
#include "net/url_punycode.h"

#include <algorithm>
#include <cstdint>

namespace velto::net::url_detail {
namespace {

constexpr std::uint32_t kBase = 36, kTmin = 1, kTmax = 26, kSkew = 38, kDamp = 700;
constexpr std::uint32_t kInitialBias = 72, kInitialN = 128;
constexpr std::uint64_t kMax = 0x7FFFFFFF;

// Example: adapt(1000, 1, true) damps 1000 to 1 and adds 1/1 to get 2. That is under 455, so there
// is no loop, and it returns 36*2/40 = 1.
std::uint32_t adapt(std::uint32_t delta, std::uint32_t points, bool first) {
  delta = first ? delta / kDamp : delta / 2;
  delta += delta / points;
  std::uint32_t k = 0;
  while (delta > ((kBase - kTmin) * kTmax) / 2) {
    delta /= kBase - kTmin;
    k += kBase;
  }
  return k + (kBase - kTmin + 1) * delta / (delta + kSkew);
}

// Clamps k minus bias to [1, 26]: with bias 72, k=36 gives 1, k=90 gives 18 and k=108 gives 26.
std::uint32_t threshold(std::uint32_t k, std::uint32_t bias) {
  if (k <= bias) return kTmin;
  if (k >= bias + kTmax) return kTmax;
  return k - bias;
}

int digit_value(char c) {
  // Letters come first and ignore case; the digits 0 to 9 take values 26 to 35.
  if (c >= '0' && c <= '9') return c - '0' + 26;
  if (c >= 'a' && c <= 'z') return c - 'a';
  if (c >= 'A' && c <= 'Z') return c - 'A';
  return -1;
}

char digit_char(std::uint32_t d) { return static_cast<char>(d < 26 ? 'a' + d : '0' + d - 26); }

}  // namespace

std::optional<std::u32string> punycode_decode(std::string_view input) {
  std::u32string out;
  // The last '-' is the delimiter, so earlier dashes stay in the basic part.
  const std::size_t dash = input.rfind('-');
  std::size_t pos = 0;
  // A delimiter with nothing before it is not one: it is read as a digit below, and fails.
  if (dash != std::string_view::npos && dash > 0) {
    for (char c : input.substr(0, dash)) {
      if (static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
      out.push_back(static_cast<char32_t>(c));
    }
    pos = dash + 1;
  }
  std::uint64_t n = kInitialN, i = 0;
  std::uint32_t bias = kInitialBias;
  while (pos < input.size()) {
    const std::uint64_t old_i = i;
    std::uint64_t w = 1;
    for (std::uint32_t k = kBase;; k += kBase) {
      if (pos >= input.size()) return std::nullopt;
      const int digit = digit_value(input[pos++]);
      if (digit < 0) return std::nullopt;
      i += static_cast<std::uint64_t>(digit) * w;
      // The values are 64-bit and bounded after every step, so digit*w cannot wrap before this
      // check.
      if (i > kMax) return std::nullopt;
      const std::uint32_t t = threshold(k, bias);
      if (static_cast<std::uint32_t>(digit) < t) break;
      w *= kBase - t;
      if (w > kMax) return std::nullopt;
    }
    // points includes the code point about to be inserted. i / points advances n, and i % points
    // is the insertion index.
    const auto points = static_cast<std::uint32_t>(out.size() + 1);
    bias = adapt(static_cast<std::uint32_t>(i - old_i), points, old_i == 0);
    n += i / points;
    i %= points;
    if (n > 0x10FFFF || (n >= 0xD800 && n <= 0xDFFF)) return std::nullopt;
    out.insert(out.begin() + static_cast<std::ptrdiff_t>(i), static_cast<char32_t>(n));
    // The next integer counts on from just after this insertion.
    ++i;
  }
  return out;
}

std::optional<std::string> punycode_encode(std::u32string_view input) {
  std::string out;
  for (char32_t c : input) {
    if (c < 0x80) out.push_back(static_cast<char>(c));
  }
  const auto basic = static_cast<std::uint32_t>(out.size());
  std::uint32_t handled = basic;
  if (basic > 0) out.push_back('-');
  std::uint64_t n = kInitialN, delta = 0;
  std::uint32_t bias = kInitialBias;
  while (handled < input.size()) {
    std::uint64_t m = kMax;
    for (char32_t c : input) {
      // m is the smallest code point not yet handled.
      if (c >= n) m = std::min<std::uint64_t>(m, c);
    }
    // Each step of n costs one pass over the handled+1 positions, which mirrors the decoder's n +=
    // i / points.
    delta += (m - n) * (handled + 1);
    if (delta > kMax) return std::nullopt;
    n = m;
    for (char32_t c : input) {
      if (c < n && ++delta > kMax) return std::nullopt;
      if (c != n) continue;
      std::uint64_t q = delta;
      for (std::uint32_t k = kBase;; k += kBase) {
        const std::uint32_t t = threshold(k, bias);
        if (q < t) break;
        // Emits the digits at or above the threshold, least significant first, as the decoder
        // reads them.
        out.push_back(digit_char(static_cast<std::uint32_t>(t + (q - t) % (kBase - t))));
        q = (q - t) / (kBase - t);
      }
      out.push_back(digit_char(static_cast<std::uint32_t>(q)));
      bias = adapt(static_cast<std::uint32_t>(delta), handled + 1, handled == basic);
      delta = 0;
      ++handled;
    }
    ++delta;
    ++n;
  }
  return out;
}

}  // namespace velto::net::url_detail
