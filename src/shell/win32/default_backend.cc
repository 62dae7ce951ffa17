/*
 * Builds the Windows backend and gives it a web view host factory. Each host is a WebView2Host
 * made from the backend's context and this_machine_platform for that context's identifier.
 */
#include "shell/app.h"
#include "shell/win32/webview2/webview2_platform.h"
#include "shell/win32/win32_backend.h"

namespace velto::shell {

std::shared_ptr<Backend> make_default_backend() {
  auto backend = std::make_shared<win32::Win32Backend>();
  backend->set_webview_host_factory(
      [](win32::Win32Backend& owner) -> std::unique_ptr<win32::WebViewHost> {
        const AppContext& context = owner.context();
        return std::make_unique<wv2::WebView2Host>(context,
                                                   wv2::this_machine_platform(context.identifier));
      });
  return backend;
}

}  // namespace velto::shell
