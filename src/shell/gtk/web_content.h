#pragma once
// The web context every web view shares: the local content scheme serving the embedded
// assets, the cookie store, and the page-to-shell bridge. Private to the GTK backend.
#include <string>

#include <webkit2/webkit2.h>

namespace velto::shell::gtk {

class GtkBackend;

// Pages served from this scheme are local content.
inline constexpr const char* kLocalScheme = "velto";

class WebContent {
 public:
  explicit WebContent(GtkBackend& backend);
  ~WebContent();
  WebContent(const WebContent&) = delete;
  WebContent& operator=(const WebContent&) = delete;

  // A new web view labelled `label`, with the bridge installed.
  WebKitWebView* new_view(const std::string& label);

 private:
  GtkBackend& backend_;
  WebKitWebContext* context_ = nullptr;
};

}  // namespace velto::shell::gtk
