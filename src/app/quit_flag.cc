#include "app/quit_flag.h"

namespace velto {

std::atomic<bool> QUIT_REQUESTED{false};

}  // namespace velto
