#pragma once
#include <cstdint>

namespace velto {

// Whole seconds since 1970-01-01 00:00:00 UTC from the system clock; 0 before that.
std::uint64_t unix_now_secs();

}  // namespace velto
