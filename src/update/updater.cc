/*
 * Maps each of the four UpdateState values to its own name; any other stored value falls through
 * the switch to "Unknown".
 */
#include "update/updater.h"

namespace velto {

std::string_view state_name(UpdateState state) {
  switch (state) {
    case UpdateState::Idle: return "Idle";
    case UpdateState::Checking: return "Checking";
    case UpdateState::Downloading: return "Downloading";
    case UpdateState::Ready: return "Ready";
  }
  return "Unknown";
}

}  // namespace velto
