#include "config/embedded_table.h"
#include "config/window_icon.h"

namespace velto {

// No system metric off Windows: the usual 32 by 32.
std::uint32_t standard_icon_size() { return 32; }

// The .ico the Windows program carries as its icon resource, embedded as bytes.
std::optional<shell::Image> load_default_window_icon() {
  const std::uint32_t size = standard_icon_size();
  return decode_ico(program_icon_resource(), size, size);
}

}  // namespace velto
