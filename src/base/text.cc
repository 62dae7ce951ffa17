/*
 * UTF-8 helpers built on decode_at, which reads one character and reports its code point, byte
 * length and validity; invalid input yields U+FFFD with the length of the maximal bad subpart, so
 * callers always advance. Validation, lossy decoding, code-point conversion and white-space
 * trimming and splitting step through text with it. count_chars and take_chars only look at which
 * bytes are continuation bytes and never validate. White space is the Unicode White_Space set,
 * checked on whole characters.
 */
#include "base/text.h"

#include <cstdint>

namespace velto {

namespace {

struct Decoded {
  char32_t cp;      // U+FFFD when `ok` is false
  std::size_t len;  // bytes consumed (the maximal subpart when invalid)
  bool ok;
};

// One step of the WHATWG UTF-8 decoder starting at `i` (i < s.size()).
Decoded decode_at(std::string_view s, std::size_t i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) return {b0, 1, true};
  std::size_t need = 0;
  unsigned char lower = 0x80, upper = 0xBF;
  char32_t cp = 0;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    // Tighter bounds apply to the first continuation byte only: E0 and F0 refuse overlong forms,
    // ED refuses surrogates and F4 stops at U+10FFFF; the loop restores the usual range after one
    // byte.
    if (b0 == 0xE0) lower = 0xA0;
    if (b0 == 0xED) upper = 0x9F;
    need = 2;
    cp = b0 & 0x0F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    if (b0 == 0xF0) lower = 0x90;
    if (b0 == 0xF4) upper = 0x8F;
    need = 3;
    cp = b0 & 0x07;
  } else {
    return {U'\uFFFD', 1, false};
  }
  std::size_t len = 1;
  while (need > 0) {
    // A missing or out-of-range byte ends the character without being consumed: E2 41 gives U+FFFD
    // of length 1, and the next step reads 'A'.
    if (i + len >= s.size()) return {U'\uFFFD', len, false};
    const auto b = static_cast<unsigned char>(s[i + len]);
    if (b < lower || b > upper) return {U'\uFFFD', len, false};
    lower = 0x80;
    upper = 0xBF;
    // C3 A9: 0x03 << 6 | 0x29 = 0xE9.
    cp = (cp << 6) | (b & 0x3F);
    ++len;
    --need;
  }
  return {cp, len, true};
}

bool is_ascii_white_space(unsigned char c) { return (c >= 0x09 && c <= 0x0D) || c == 0x20; }

// The white-space character that starts at `i`, or 0 bytes when there is none.
std::size_t white_space_len_at(std::string_view s, std::size_t i) {
  const auto b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) return is_ascii_white_space(b) ? 1 : 0;
  const Decoded d = decode_at(s, i);
  return d.ok && is_white_space(d.cp) ? d.len : 0;
}

// Length of the white-space character that ends at `end`, or 0.
std::size_t white_space_len_before(std::string_view s, std::size_t end) {
  // `end` must be positive. Walks back over at most three continuation bytes to a possible lead,
  // and counts the character only when it decodes valid and ends exactly at `end`.
  const auto last = static_cast<unsigned char>(s[end - 1]);
  if (last < 0x80) return is_ascii_white_space(last) ? 1 : 0;
  std::size_t start = end - 1;
  while (start > 0 && end - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) {
    --start;
  }
  const Decoded d = decode_at(s, start);
  return d.ok && d.len == end - start && is_white_space(d.cp) ? d.len : 0;
}

}  // namespace

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

bool is_valid_utf8(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    const Decoded d = decode_at(bytes, i);
    if (!d.ok) return false;
    i += d.len;
  }
  return true;
}

std::string decode_utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    // Each maximal bad subpart becomes one U+FFFD: F0 9F 41 gives U+FFFD then 'A'.
    const Decoded d = decode_at(bytes, i);
    if (d.ok) {
      out.append(bytes.substr(i, d.len));
    } else {
      append_utf8(out, U'\uFFFD');
    }
    i += d.len;
  }
  return out;
}

std::string replace_nul(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\0') {
      // Each NUL grows to the three bytes of U+FFFD.
      out += "\uFFFD";
    } else {
      out += c;
    }
  }
  return out;
}

std::u32string to_code_points(std::string_view bytes) {
  std::u32string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    // Invalid subparts become U+FFFD code points, so to_utf8 of the result equals
    // decode_utf8_lossy of the input.
    const Decoded d = decode_at(bytes, i);
    out.push_back(d.cp);
    i += d.len;
  }
  return out;
}

std::string to_utf8(std::u32string_view code_points) {
  std::string out;
  out.reserve(code_points.size());
  for (char32_t c : code_points) append_utf8(out, c);
  return out;
}

std::size_t count_chars(std::string_view text) {
  std::size_t n = 0;
  for (char c : text) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  }
  return n;
}

std::string_view take_chars(std::string_view text, std::size_t n) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Cuts before the lead byte of character n+1, so the n-th character keeps its continuation
    // bytes; n = 0 gives an empty view and n at or past the count the whole text.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      if (seen == n) return text.substr(0, i);
      ++seen;
    }
  }
  return text;
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::string_view trim_white_space_end(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0) {
    const std::size_t len = white_space_len_before(text, end);
    if (len == 0) break;
    end -= len;
  }
  return text.substr(0, end);
}

std::string_view trim_white_space(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t len = white_space_len_at(text, start);
    if (len == 0) break;
    start += len;
  }
  return trim_white_space_end(text.substr(start));
}

std::vector<std::string_view> split_white_space(std::string_view text) {
  std::vector<std::string_view> pieces;
  std::size_t i = 0;
  // npos means no piece is open; runs of white space close at most one piece, so " a  b " gives
  // {"a", "b"}. Non-white bytes advance singly, and continuation bytes never count as white space.
  std::size_t piece_start = std::string_view::npos;
  while (i < text.size()) {
    const std::size_t ws = white_space_len_at(text, i);
    if (ws > 0) {
      if (piece_start != std::string_view::npos) {
        pieces.push_back(text.substr(piece_start, i - piece_start));
        piece_start = std::string_view::npos;
      }
      i += ws;
    } else {
      if (piece_start == std::string_view::npos) piece_start = i;
      ++i;
    }
  }
  if (piece_start != std::string_view::npos) pieces.push_back(text.substr(piece_start));
  return pieces;
}

}  // namespace velto
