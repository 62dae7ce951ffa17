/*
 * Reads an environment variable through getenv and drops any value that is not valid UTF-8.
 */
#include "base/env.h"

#include <cstdlib>

#include "base/text.h"

namespace velto {

std::optional<std::string> env_utf8(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  std::string text(value);
  if (!is_valid_utf8(text)) return std::nullopt;
  return text;
}

}  // namespace velto
