// Shows a local page (served from the backend's own scheme) in the window "main" of a shell on
// the GTK backend with the program's real command authority. The page calls the bridge and
// reports every answer by navigating to the address given as the first argument.
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "config/app_context.h"
#include "net/url.h"
#include "shell/app.h"

namespace {

constexpr std::string_view kPage = R"HTML(<!doctype html>
<html><head><meta charset="utf-8"><title>bridge</title></head><body><script>
const calls = ["plugin:app|version", "plugin:app|name", "plugin:window|set_title",
               "plugin:dialog|message", "core:app|version"];
Promise.all(calls.map((c) => window.__velto.invoke(c).then(
    (v) => c + "=ok:" + JSON.stringify(v),
    (e) => c + "=err:" + (e && e.message !== undefined ? e.message : String(e)))))
  .then((answers) => { location.href = "{REPORT}?r=" + encodeURIComponent(answers.join("\n")); });
</script></body></html>
)HTML";

class PageAssets final : public velto::shell::AssetSource {
 public:
  explicit PageAssets(std::string page) : page_(std::move(page)) {}
  std::optional<std::string> get(std::string_view key) const override {
    if (key == "/index.html") return page_;
    return std::nullopt;
  }

 private:
  std::string page_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <report address>\n", argv[0]);
    return 2;
  }
  std::string page(kPage);
  page.replace(page.find("{REPORT}"), 8, argv[1]);
  velto::shell::AppContext context = velto::build_app_context(std::make_shared<PageAssets>(page));
  context.identifier += ".e2e-bridge";

  velto::shell::Builder builder(velto::shell::make_default_backend());
  builder.setup([](velto::shell::App& app) -> velto::Status {
    auto url = velto::net::Url::parse("velto://localhost/index.html");
    if (!url) return velto::fail(url.error());
    velto::shell::WebviewWindowSpec spec{.label = "main", .url = *url, .title = "bridge"};
    auto built = app.build_webview_window(spec);
    if (!built) return velto::fail(built.error());
    return {};
  });
  auto app = builder.build(std::move(context));
  if (!app) {
    std::fprintf(stderr, "bridge driver: %s\n", app.error().c_str());
    return 1;
  }
  return app->run();
}
