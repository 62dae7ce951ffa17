/*
 * Shapes text for notifications and error quotes, collapsing white space and cutting by character
 * count rather than bytes.
 */
#include "poll/poll_text.h"

#include <vector>

#include "base/text.h"

namespace velto {

std::string normalize_text(std::string_view text, std::string_view fallback) {
  const std::vector<std::string_view> pieces = split_white_space(text);
  if (pieces.empty()) return std::string(fallback);
  std::string out;
  for (std::string_view piece : pieces) {
    if (!out.empty()) out += ' ';
    out += piece;
  }
  return out;
}

std::string truncate_chars(std::string_view text, std::size_t max_chars) {
  if (count_chars(text) <= max_chars) return std::string(text);
  // Example: "ab cd" cut to 3 characters takes "ab ", which is trimmed and gives "ab…".
  std::string out(trim_white_space_end(take_chars(text, max_chars)));
  out += "\u2026";
  return out;
}

}  // namespace velto
