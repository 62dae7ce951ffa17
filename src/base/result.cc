/*
 * Stops the process on unrecoverable errors, flushing standard error first since abort need not
 * flush streams.
 */
#include "base/result.h"

#include <cstdio>
#include <cstdlib>

namespace velto {

void fatal_stop(std::string_view message) {
  std::fwrite(message.data(), 1, message.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
  std::abort();
}

}  // namespace velto
