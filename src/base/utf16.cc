/*
 * Converts between UTF-8 and UTF-16, and between UTF-8 texts and filesystem paths. UTF-8 input is
 * either rejected or first repaired with U+FFFD by decode_utf8_lossy, so widen_valid only ever
 * sees valid UTF-8. narrow decodes UTF-16 for both the strict and the lossy call. The path helpers
 * choose a branch at compile time from the size of the path's native character type.
 */
#include "base/utf16.h"

#include "base/text.h"

namespace velto {
namespace {

bool is_high_surrogate(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool is_low_surrogate(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// `text` is valid UTF-8.
std::u16string widen_valid(std::string_view text) {
  std::u16string out;
  // Each scalar value takes at least as many UTF-8 bytes as UTF-16 units, so the byte count bounds
  // the result.
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    // The lead byte alone gives the length, which holds only for valid UTF-8: below 0x80 is one
    // byte, below 0xE0 two, below 0xF0 three, otherwise four.
    const std::size_t len = b0 < 0x80 ? 1 : b0 < 0xE0 ? 2 : b0 < 0xF0 ? 3 : 4;
    char32_t c = len == 1 ? b0 : len == 2 ? (b0 & 0x1F) : len == 3 ? (b0 & 0x0F) : (b0 & 0x07);
    for (std::size_t k = 1; k < len; ++k)
      c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    if (c < 0x10000) {
      out += static_cast<char16_t>(c);
    } else {
      // Surrogate pair: U+1F600 leaves 0xF600, giving 0xD83D and then 0xDE00.
      c -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (c >> 10));
      out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    }
    i += len;
  }
  return out;
}

// Decodes UTF-16; an unpaired surrogate becomes U+FFFD, or ends the conversion when `strict`.
std::optional<std::string> narrow(std::u16string_view text, bool strict) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    // A high surrogate pairs only with an immediately following low one; D83D DE00 gives 0x10000 +
    // (0x3D << 10) + 0x200 = U+1F600.
    if (is_high_surrogate(c) && i + 1 < text.size() && is_low_surrogate(text[i + 1])) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (is_high_surrogate(c) || is_low_surrogate(c)) {
      if (strict) return std::nullopt;
      c = 0xFFFD;
    }
    append_utf8(out, c);
  }
  return out;
}

// Windows paths are UTF-16.
template <class Char>
std::filesystem::path path_from_utf8_as(std::string_view text) {
  if constexpr (sizeof(Char) == sizeof(char16_t)) {
    const std::u16string wide = utf8_to_utf16_lossy(text);
    return std::filesystem::path(std::basic_string<Char>(wide.begin(), wide.end()));
  } else {
    // POSIX paths are bytes: every byte is kept as it is.
    return std::filesystem::path(std::string(text));
  }
}

template <class Char>
std::string native_to_utf8(const std::basic_string<Char>& native) {
  if constexpr (sizeof(Char) == sizeof(char16_t)) {
    return utf16_to_utf8_lossy(std::u16string(native.begin(), native.end()));
  } else {
    return decode_utf8_lossy(native);
  }
}

}  // namespace

std::optional<std::u16string> utf8_to_utf16(std::string_view text) {
  if (!is_valid_utf8(text)) return std::nullopt;
  return widen_valid(text);
}

std::u16string utf8_to_utf16_lossy(std::string_view text) {
  if (is_valid_utf8(text)) return widen_valid(text);
  return widen_valid(decode_utf8_lossy(text));
}

std::optional<std::string> utf16_to_utf8(std::u16string_view text) { return narrow(text, true); }

// The optional is never empty here, because narrow returns nothing only when strict.
std::string utf16_to_utf8_lossy(std::u16string_view text) { return *narrow(text, false); }

std::filesystem::path path_from_utf8(std::string_view text) {
  return path_from_utf8_as<std::filesystem::path::value_type>(text);
}

std::string path_to_utf8(const std::filesystem::path& path) {
  return native_to_utf8(path.native());
}

}  // namespace velto
