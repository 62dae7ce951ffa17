#include "config/embedded_table.h"
#include "config/window_icon.h"
#include "shell/program_icon.h"

namespace velto {

// The .ico the Windows program carries as its icon resource, embedded as bytes.
std::optional<shell::Image> load_default_window_icon() {
  const shell::IconSize size = shell::standard_icon_size();
  return decode_ico(program_icon_resource(), size.width, size.height);
}

}  // namespace velto
