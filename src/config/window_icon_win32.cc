#include <utility>

#include "config/window_icon.h"
#include "shell/program_icon.h"

namespace velto {

std::optional<shell::Image> load_default_window_icon() {
  // Both metrics come first, before anything is loaded.
  const shell::IconSize size = shell::standard_icon_size();
  Result<shell::Image> image = shell::load_program_icon(shell::kProgramIconId, size);
  // Any failure only leaves the icon absent.
  if (!image) return std::nullopt;
  return std::move(*image);
}

}  // namespace velto
