#pragma once
// Unicode text helpers. Texts are UTF-8; a "character" is one Unicode scalar value and
// white space is the Unicode White_Space property.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace velto {

bool is_valid_utf8(std::string_view bytes);
// Each invalid sequence becomes U+FFFD, as the WHATWG Encoding standard decodes.
std::string decode_utf8_lossy(std::string_view bytes);
// The code points of `bytes`, invalid sequences decoded to U+FFFD as above.
std::u32string to_code_points(std::string_view bytes);
// UTF-8 of code points that are Unicode scalar values.
std::string to_utf8(std::u32string_view code_points);
// Appends the UTF-8 form of a scalar value.
void append_utf8(std::string& out, char32_t c);
// Each NUL becomes U+FFFD: for outside texts bound for C-string APIs, where a NUL would end the
// text early.
std::string replace_nul(std::string_view text);

// The functions below expect valid UTF-8.
std::size_t count_chars(std::string_view text);
// The first `n` characters (all of `text` when it holds fewer).
std::string_view take_chars(std::string_view text, std::size_t n);

bool is_white_space(char32_t c);
std::string_view trim_white_space(std::string_view text);
std::string_view trim_white_space_end(std::string_view text);
// The non-empty pieces between runs of white space.
std::vector<std::string_view> split_white_space(std::string_view text);

}  // namespace velto
