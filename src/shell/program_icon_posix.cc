#include "shell/program_icon.h"

namespace velto::shell {

// No system metric here: the usual 32 by 32.
IconSize standard_icon_size() { return {}; }

Result<Image> load_program_icon(int, IconSize) {
  return fail("program files carry no icons on this system");
}

}  // namespace velto::shell
