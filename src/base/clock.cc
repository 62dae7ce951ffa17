/*
 * Reads the system clock as whole seconds since the Unix epoch, clamping earlier times to zero.
 */
#include "base/clock.h"

#include <chrono>

namespace velto {

std::uint64_t unix_now_secs() {
  using namespace std::chrono;
  const auto secs = duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
  return secs < 0 ? 0 : static_cast<std::uint64_t>(secs);
}

}  // namespace velto
