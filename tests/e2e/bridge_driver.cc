// Shows a local page (served from the backend's own scheme) in the window "main" of a shell on
// the GTK backend with the program's real command authority. The page calls the bridge and
// reports every answer by navigating to the address given as the first argument. Beside it a
// message dialog waits; its answer is printed from the waiter thread, with the outcome of a
// cookie query from that thread and from the main thread, and ends the driver.
#include <chrono>
#include <cstdio>
#include <future>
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

// "ok" or "err:" and the error: the answer of the main web view's cookie query.
std::string cookie_query(const velto::shell::App& app, const std::string& address) {
  auto url = velto::net::Url::parse(address);
  auto view = app.webview_by_label("main");
  if (!url || !view) return "err:no web view";
  auto cookies = (*view)->cookies_for_url(*url);
  return cookies ? "ok" : "err:" + cookies.error();
}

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
  builder.dialogs();
  const std::string report = argv[1];
  builder.setup([report](velto::shell::App& app) -> velto::Status {
    auto url = velto::net::Url::parse("velto://localhost/index.html");
    if (!url) return velto::fail(url.error());
    velto::shell::WebviewWindowSpec spec{.label = "main", .url = *url, .title = "bridge"};
    auto built = app.build_webview_window(spec);
    if (!built) return velto::fail(built.error());
    app.dialogs().show_message(
        {.message = "bridge driver",
         .title = "e2e-dialog",
         .ok_label = "立即安装",
         .cancel_label = "稍后（24 小时）"},
        [app, report](velto::shell::DialogAnswer answer) {
          const bool custom = answer.kind == velto::shell::DialogAnswer::Kind::Custom;
          std::printf("dialog answer kind=%s label=%s main_thread=%s\n",
                      custom ? "custom" : "other", answer.label.c_str(),
                      app.on_main_thread() ? "yes" : "no");
          // The web view's cookies, asked from this waiter thread and from the main thread.
          std::string from_worker = cookie_query(app, report);
          auto on_main = std::make_shared<std::promise<std::string>>();
          std::future<std::string> main_answer = on_main->get_future();
          std::string from_main = "not delivered";
          if (app.run_on_main_thread([app, report, on_main] {
                on_main->set_value(app.on_main_thread() ? cookie_query(app, report) : "off main");
              })) {
            try {
              from_main =
                  main_answer.wait_for(std::chrono::seconds(30)) == std::future_status::ready
                      ? main_answer.get()
                      : "no answer";
            } catch (const std::future_error&) {
              from_main = "dropped at loop end";
            }
          }
          std::printf("cookie query worker=%s main=%s\n", from_worker.c_str(), from_main.c_str());
          std::fflush(stdout);
          app.exit(0);
        });
    return {};
  });
  auto app = builder.build(std::move(context));
  if (!app) {
    std::fprintf(stderr, "bridge driver: %s\n", app.error().c_str());
    return 1;
  }
  return app->run();
}
