#include "shell/app.h"
#include "shell/win32/win32_backend.h"

namespace velto::shell {

std::shared_ptr<Backend> make_default_backend() { return std::make_shared<win32::Win32Backend>(); }

}  // namespace velto::shell
