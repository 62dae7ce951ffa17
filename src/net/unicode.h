#pragma once
// Character properties and normalisation for IDNA, over the generated Unicode tables.
#include <string>
#include <string_view>

#include "net/unicode_tables.h"

namespace velto::net::unicode {

// The status of `c`; for a mapped code point, `mapping` receives its replacement.
IdnaStatus idna_status(char32_t c, std::u32string_view* mapping = nullptr);
BidiClass bidi_class(char32_t c);
JoiningType joining_type(char32_t c);
std::uint8_t combining_class(char32_t c);
bool is_mark(char32_t c);

// Normalization Form C.
std::u32string to_nfc(std::u32string_view text);

}  // namespace velto::net::unicode
