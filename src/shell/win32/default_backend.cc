#include "shell/app.h"
#include "shell/win32/webview2/webview2_platform.h"
#include "shell/win32/win32_backend.h"

namespace velto::shell {

std::shared_ptr<Backend> make_default_backend() {
  auto backend = std::make_shared<win32::Win32Backend>();
  backend->set_webview_host_factory(wv2::webview2_host_factory());
  return backend;
}

}  // namespace velto::shell
