#include "app/main_window.h"

#include <algorithm>
#include <string>
#include <vector>

#include "app/poll_wake.h"

namespace velto {

std::optional<MainWindow> get_main_window(const shell::App& app) {
  std::optional<shell::WebViewRef> webview = app.webview_by_label("main");
  if (!webview || !*webview) return std::nullopt;
  shell::WindowRef window = (*webview)->window();
  if (!window) return std::nullopt;
  // A window that also holds another page's web view is not ours to show or hide.
  const std::vector<std::string> labels = window->webview_labels();
  const bool only_own = std::all_of(labels.begin(), labels.end(),
                                    [&](const std::string& l) { return l == window->label(); });
  if (!only_own) return std::nullopt;
  return MainWindow{std::move(window), std::move(*webview)};
}

void show_main_window(const shell::App& app) {
  if (std::optional<MainWindow> main = get_main_window(app)) {
    // Only what is shown changes; a failure of one step does not stop the next.
    (void)main->window->show();
    (void)main->window->unminimize();
    (void)main->window->set_focus();
  }
  wake_poller();
}

}  // namespace velto
