#pragma once
// Text shaping for the inbox notifier: error-body quotes and notification texts.
#include <cstddef>
#include <string>
#include <string_view>

namespace velto {

// Runs of white space become one space, the ends are trimmed; `fallback` when nothing is left.
std::string normalize_text(std::string_view text, std::string_view fallback);
// More than `max_chars` characters: the first `max_chars`, trailing white space trimmed, then
// "…". Otherwise unchanged.
std::string truncate_chars(std::string_view text, std::size_t max_chars);

}  // namespace velto
