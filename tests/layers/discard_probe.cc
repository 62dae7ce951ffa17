// Discards a Status and a Result without (void): must not compile with -Werror=unused-result.
#include "base/result.h"

velto::Status step();
velto::Result<int> value();

void velto_discard_probe() {
  step();
  value();
}
