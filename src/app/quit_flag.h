#pragma once
#include <atomic>

namespace velto {

// Set before a requested exit; while clear, closing the main window only hides it.
extern std::atomic<bool> QUIT_REQUESTED;

}  // namespace velto
