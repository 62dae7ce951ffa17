/*
 * Supplies the default backend: a fresh headless backend, with its driver discarded.
 */
#include "shell/headless/driver.h"

namespace velto::shell {

std::shared_ptr<Backend> make_default_backend() { return headless::make_headless().backend; }

}  // namespace velto::shell
