#pragma once
#include <cstddef>
#include <functional>

#include "base/result.h"

namespace velto {

// Runs `body` on a new thread with a stack of `stack_size` bytes and waits for it to end.
// Fails with the system's text when the thread cannot be started.
Status run_on_stack_thread(std::size_t stack_size, std::function<void()> body);

}  // namespace velto
