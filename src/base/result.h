#pragma once
// Errors are values: a fallible step gives its result or a short English error text.
#include <expected>
#include <string>
#include <string_view>

namespace velto {

template <class T>
using Result = std::expected<T, std::string>;
using Status = std::expected<void, std::string>;

inline std::unexpected<std::string> fail(std::string text) { return std::unexpected(std::move(text)); }

// Writes the message and a line feed to standard error, then aborts. Nothing is cleaned up.
[[noreturn]] void fatal_stop(std::string_view message);

}  // namespace velto
