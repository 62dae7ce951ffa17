#pragma once
// Percent-encode sets and percent-decoding (bytes of UTF-8 text).
#include <string>
#include <string_view>

namespace velto::net::url_detail {

enum class EncodeSet { C0Control, Fragment, Query, SpecialQuery, Path, Userinfo };

bool in_encode_set(unsigned char byte, EncodeSet set);
// Appends `byte`, percent-encoded ("%XX", upper-case hex) when it is in `set`.
void append_encoded(std::string& out, unsigned char byte, EncodeSet set);
void append_encoded(std::string& out, std::string_view bytes, EncodeSet set);
// "%XX" with two hex digits becomes the byte; any other "%" stays as it is.
std::string percent_decode(std::string_view input);

int hex_value(char c);

}  // namespace velto::net::url_detail
