#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace velto {

// The variable's value when it is set and valid UTF-8; nothing otherwise.
std::optional<std::string> env_utf8(const char* name);

}  // namespace velto
