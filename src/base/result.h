#pragma once
// Errors are values: a fallible step gives its result or a short English error text. Both
// types are [[nodiscard]]: a caller handles the outcome or discards it with (void) on purpose.
#include <expected>
#include <string>
#include <string_view>
#include <utility>

namespace velto {

template <class T>
class [[nodiscard]] Result : public std::expected<T, std::string> {
 public:
  using Base = std::expected<T, std::string>;
  using Base::Base;
  Result(const Base& other) : Base(other) {}
  Result(Base&& other) : Base(std::move(other)) {}

  template <class E>
  friend bool operator==(const Result& result, const std::unexpected<E>& error) {
    return static_cast<const Base&>(result) == error;
  }
};

using Status = Result<void>;

inline std::unexpected<std::string> fail(std::string text) {
  return std::unexpected(std::move(text));
}

// Writes the message and a line feed to standard error, then aborts. Nothing is cleaned up.
[[noreturn]] void fatal_stop(std::string_view message);

}  // namespace velto
