/*
 * Hosts a WebView2 browser inside a parent window. WebView2Host owns a shared Core; runtime
 * callbacks capture only a weak pointer to it, so they do nothing once it is gone, and each also
 * checks Core::state. attach starts an asynchronous chain, environment, then controller, settings,
 * script, handlers and first navigation, moving from Idle through CreatingEnvironment and
 * CreatingController to Ready; a failed step ends in Failed with a notice in the parent. Once
 * Ready, page messages go to handle_page_call, local-origin requests are answered from the asset
 * store, and cookie queries are matched to callers by id.
 */
#include "shell/win32/webview2/webview2_host.h"

#include <map>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "net/url.h"
#include "shell/asset_mime.h"
#include "shell/bridge.h"
#include "base/wide_win32.h"

namespace velto::shell::wv2 {

// Run in each new document. It defines a frozen, non-writable window.__velto whose invoke posts
// {id, cmd} and keeps the promise's settlers under that id; page_message echoes the id with ok and
// either value or error, which settles and removes that entry. Replies with unknown ids are
// ignored, and the early return keeps a second run from redefining the object.
const wchar_t* const BRIDGE_SCRIPT =
    LR"JS((function () {
  if (window.__velto) return;
  const view = window.chrome && window.chrome.webview;
  if (!view) return;
  const waiting = new Map();
  let next = 1;
  view.addEventListener("message", (event) => {
    const reply = event.data;
    if (!reply || typeof reply !== "object" || !waiting.has(reply.id)) return;
    const { resolve, reject } = waiting.get(reply.id);
    waiting.delete(reply.id);
    if (reply.ok) resolve(reply.value);
    else reject(new Error(String(reply.error)));
  });
  Object.defineProperty(window, "__velto", {
    value: Object.freeze({
      invoke: (command) => new Promise((resolve, reject) => {
        const id = next++;
        waiting.set(id, { resolve, reject });
        view.postMessage({ id, cmd: String(command) });
      }),
    }),
  });
})();)JS";

// The notice give_up shows when no runtime could be loaded; WEB_VIEW_FAILED_TEXT is the notice for
// every other failure.
const wchar_t* const RUNTIME_NEEDED_TEXT =
    L"青禾笺需要 Microsoft Edge WebView2 运行时才能显示内容。请安装 WebView2 "
    L"运行时后重新启动青禾笺。";
const wchar_t* const WEB_VIEW_FAILED_TEXT = L"青禾笺无法启动 WebView2 网页视图。请重新启动青禾笺。";

namespace {

// Eight hex digits with leading zeros, so E_FAIL reads 0x80004005.
std::string hresult_text(HRESULT hr) {
  return fmt::format("0x{:08x}", static_cast<unsigned long>(hr));
}

// Only http and https count; an address that doesn't parse is not one.
bool web_address(const std::string& url) {
  Result<net::Url> parsed = net::Url::parse(url);
  return parsed && (parsed->scheme() == "https" || parsed->scheme() == "http");
}

}  // namespace

// Scheme, host and port must all equal LOCAL_ORIGIN's, and an address carrying a user name or
// password is refused even on that origin. The origin is parsed once, on first call.
bool is_local_address(const std::string& url) {
  static const net::Url origin = *net::Url::parse(LOCAL_ORIGIN);
  Result<net::Url> parsed = net::Url::parse(url);
  return parsed && parsed->scheme() == origin.scheme() && parsed->host() == origin.host() &&
         parsed->port() == origin.port() && parsed->username().empty() &&
         parsed->password().empty();
}

// Null for any address outside the local origin; otherwise asset_key of the URL's path.
std::optional<std::string> local_asset_key(const std::string& url) {
  if (!is_local_address(url)) return std::nullopt;
  return asset_key(net::Url::parse(url)->path());
}

// State shared with the runtime's callbacks. weak() only works because the host's constructor
// creates it with make_shared.
struct WebView2Host::Core : std::enable_shared_from_this<Core> {
  AppContext context;
  HostPlatform platform;
  State state = State::Idle;
  HWND parent = nullptr;
  std::string label;
  std::string start_url;
  RECT bounds{};
  ComPtr<ICoreWebView2Environment> environment;
  ComPtr<ICoreWebView2Controller> controller;
  ComPtr<ICoreWebView2> webview;
  // Callers still waiting for cookies, keyed by an id that starts at 1 and only grows, so a late
  // answer or timeout for a finished query finds nothing.
  std::map<std::uint64_t, std::function<void(Result<std::vector<Cookie>>)>> cookie_waits;
  std::uint64_t next_cookie_wait = 1;

  // Closes the controller before dropping the three pointers, shows the notice only when a parent
  // window is known, and fails every cookie wait. Later callbacks see Failed and return.
  void give_up(const std::string& reason, const wchar_t* notice = WEB_VIEW_FAILED_TEXT) {
    platform.log(fmt::format("web view unavailable: {}", reason));
    state = State::Failed;
    if (controller) controller->Close();
    webview.reset();
    controller.reset();
    environment.reset();
    if (parent) {
      platform.show_notice(parent, notice);
      platform.place_notice(bounds);
    }
    fail_cookie_waits("the web view is not available");
  }

  void fail_cookie_waits(const std::string& why) {
    // Moved out before any callback runs, so a callback that starts a new query adds to a fresh
    // map, not the one being walked.
    auto waits = std::move(cookie_waits);
    cookie_waits.clear();
    for (auto& [id, done] : waits) done(fail(why));
  }

  // One step of the set-up; a failure ends it.
  bool check(HRESULT hr, const char* step) {
    if (SUCCEEDED(hr)) return true;
    give_up(fmt::format("{} failed ({})", step, hresult_text(hr)));
    return false;
  }

  std::weak_ptr<Core> weak() { return weak_from_this(); }

  void environment_created(HRESULT hr, ICoreWebView2Environment* created) {
    // Drops late completions: after detach or an earlier failure the state is no longer
    // CreatingEnvironment.
    if (state != State::CreatingEnvironment) return;
    if (!check(hr, "creating the WebView2 environment")) return;
    if (!created) return give_up("creating the WebView2 environment gave no environment");
    // share adds a reference of its own, since the runtime only lends the pointer for this call.
    environment = ComPtr<ICoreWebView2Environment>::share(created);
    state = State::CreatingController;
    auto handler = make_handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
        [self = weak()](HRESULT result, ICoreWebView2Controller* made) {
          if (auto core = self.lock()) core->controller_created(result, made);
          return S_OK;
        });
    // A failed call gives up at once; on success the chain continues in controller_created.
    check(environment->CreateCoreWebView2Controller(parent, handler.get()),
          "creating the WebView2 controller");
  }

  void controller_created(HRESULT hr, ICoreWebView2Controller* made) {
    if (state != State::CreatingController) return;
    if (!check(hr, "creating the WebView2 controller")) return;
    if (!made) return give_up("creating the WebView2 controller gave no controller");
    controller = ComPtr<ICoreWebView2Controller>::share(made);
    // Bounds come from attach or from any resize since.
    if (!check(controller->put_Bounds(bounds), "sizing the web view")) return;
    if (!check(controller->put_IsVisible(TRUE), "showing the web view")) return;
    if (!check(controller->get_CoreWebView2(webview.put()), "getting the web view")) return;
    if (!webview) return give_up("the controller has no web view");
    if (!apply_settings()) return;
    if (!install_bridge()) return;
    if (!install_local_content()) return;
    if (!install_navigation_rules()) return;
    // Ready before the first navigation: its requests and messages find the host set up.
    state = State::Ready;
    check(webview->Navigate(to_wide(start_url).c_str()), "navigating to the start page");
  }

  bool apply_settings() {
    ComPtr<ICoreWebView2Settings> settings;
    if (!check(webview->get_Settings(settings.put()), "reading the web view settings"))
      return false;
    if (!settings) {
      give_up("the web view has no settings");
      return false;
    }
    // Developer tools and the default context menu follow developer_build; web messages are always
    // on because the bridge needs them. The && chain stops at the first failure, which has already
    // given up.
    const BOOL developer = platform.developer_build ? TRUE : FALSE;
    return check(settings->put_AreDevToolsEnabled(developer), "turning off developer tools") &&
           check(settings->put_AreDefaultContextMenusEnabled(developer),
                 "turning off the default context menu") &&
           check(settings->put_IsWebMessageEnabled(TRUE), "turning on web messages");
  }

  bool install_bridge() {
    auto added = make_handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
        [self = weak()](HRESULT result, LPCWSTR) {
          auto core = self.lock();
          // A failed script add is only logged: the web view stays up, but its pages have no
          // window.__velto.
          if (core && FAILED(result))
            core->platform.log(
                fmt::format("web view: bridge script not added ({})", hresult_text(result)));
          return S_OK;
        });
    if (!check(webview->AddScriptToExecuteOnDocumentCreated(BRIDGE_SCRIPT, added.get()),
               "adding the bridge script")) {
      return false;
    }
    auto received = make_handler<ICoreWebView2WebMessageReceivedEventHandler>(
        [self = weak()](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
          // Messages that arrive before Ready or after a failure are ignored.
          if (auto core = self.lock(); core && args && core->state == State::Ready)
            core->page_message(args);
          return S_OK;
        });
    // The token is discarded, so the handler is never removed.
    EventRegistrationToken token{};
    return check(webview->add_WebMessageReceived(received.get(), &token),
                 "listening for web messages");
  }

  bool install_local_content() {
    // Matches every address under LOCAL_ORIGIN, for every kind of resource request.
    const std::wstring filter = to_wide(LOCAL_ORIGIN) + L"/*";
    if (!check(webview->AddWebResourceRequestedFilter(filter.c_str(),
                                                      COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL),
               "filtering local content requests")) {
      return false;
    }
    auto requested = make_handler<ICoreWebView2WebResourceRequestedEventHandler>(
        [self = weak()](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
          if (auto core = self.lock(); core && args && core->state == State::Ready)
            core->serve(args);
          return S_OK;
        });
    EventRegistrationToken token{};
    return check(webview->add_WebResourceRequested(requested.get(), &token),
                 "serving local content");
  }

  bool install_navigation_rules() {
    auto starting = make_handler<ICoreWebView2NavigationStartingEventHandler>(
        [](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
          // If the address can't be read, the navigation is not cancelled.
          if (!args) return S_OK;
          CoString uri;
          if (FAILED(args->get_Uri(uri.put()))) return S_OK;
          const std::string address = from_wide_lossy(uri.str());
          // The main window shows web pages only; other schemes would hand the page's
          // choice of program to the system.
          if (!web_address(address) && address != "about:blank") args->put_Cancel(TRUE);
          return S_OK;
        });
    EventRegistrationToken token{};
    if (!check(webview->add_NavigationStarting(starting.get(), &token), "watching navigations"))
      return false;
    auto new_window = make_handler<ICoreWebView2NewWindowRequestedEventHandler>(
        [self = weak()](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
          if (!args) return S_OK;
          // The program has one web view window: a page's new window opens in the browser.
          args->put_Handled(TRUE);
          // The request is marked handled before its address is read, so no second window opens
          // even when the host is gone; local addresses and non-web schemes are then dropped.
          CoString uri;
          auto core = self.lock();
          if (core && SUCCEEDED(args->get_Uri(uri.put()))) {
            const std::string address = from_wide_lossy(uri.str());
            if (web_address(address) && !is_local_address(address))
              core->platform.open_in_browser(address);
          }
          return S_OK;
        });
    return check(webview->add_NewWindowRequested(new_window.get(), &token),
                 "watching new-window requests");
  }

  std::string top_document_address() {
    CoString source;
    // Empty when unreadable, which is_local_address rejects.
    if (!webview || FAILED(webview->get_Source(source.put()))) return {};
    return from_wide_lossy(source.str());
  }

  void page_message(ICoreWebView2WebMessageReceivedEventArgs* args) {
    CoString json;
    if (FAILED(args->get_WebMessageAsJson(json.put()))) return;
    const nlohmann::json message =
        nlohmann::json::parse(from_wide_lossy(json.str()), nullptr, false);
    // Parsed with exceptions off, bad JSON comes back discarded, which is not an object. A message
    // without an integer id is dropped unanswered, since the page could not match a reply.
    if (!message.is_object() || !message.contains("id") || !message["id"].is_number_integer())
      return;
    // Echoed exactly as sent so the page's map finds its promise.
    const auto id = message["id"];
    BridgeCall call;
    // A missing or non-string cmd leaves the command empty.
    if (message.contains("cmd") && message["cmd"].is_string())
      call.command = message["cmd"].get<std::string>();
    call.window_label = label;
    call.webview_label = label;
    // The top-level document's address decides, never anything the page says. The sender
    // must be that same local document: a message still in flight from the page before a
    // navigation gets no local rights.
    CoString sender;
    const std::string sender_address =
        SUCCEEDED(args->get_Source(sender.put())) ? from_wide_lossy(sender.str()) : "";
    call.url = top_document_address();
    call.local = is_local_address(call.url) && is_local_address(sender_address);
    nlohmann::json reply = {{"id", id}};
    Result<std::string> answer = handle_page_call(context, call);
    if (answer) {
      // The answer text must itself be JSON: "[1,2]" becomes {"id":7,"ok":true,"value":[1,2]},
      // while oops unquoted gives ok false with "reply is not JSON".
      nlohmann::json value = nlohmann::json::parse(*answer, nullptr, false);
      reply["ok"] = !value.is_discarded();
      if (value.is_discarded()) {
        reply["error"] = "reply is not JSON";
      } else {
        reply["value"] = std::move(value);
      }
    } else {
      reply["ok"] = false;
      reply["error"] = answer.error();
    }
    // With replace, invalid UTF-8 in a string becomes a replacement character instead of throwing.
    const std::string text = reply.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    webview->PostWebMessageAsJson(to_wide(text).c_str());
  }

  void serve(ICoreWebView2WebResourceRequestedEventArgs* args) {
    ComPtr<ICoreWebView2WebResourceRequest> request;
    if (FAILED(args->get_Request(request.put())) || !request) return;
    CoString uri;
    CoString method;
    if (FAILED(request->get_Uri(uri.put()))) return;
    // An unreadable method leaves the verb empty, which is neither GET nor HEAD and so gets 404.
    request->get_Method(method.put());
    const std::string address = from_wide_lossy(uri.str());
    const std::optional<std::string> key = local_asset_key(address);
    if (!key) return;  // not ours: the request goes on as usual
    const std::wstring verb = method.str();
    std::optional<std::string> bytes;
    // Any other method, a missing asset store or an unknown key leaves bytes empty and gets 404
    // Not Found.
    if (verb == L"GET" || verb == L"HEAD")
      bytes = context.assets ? context.assets->get(*key) : std::nullopt;
    ComPtr<ICoreWebView2WebResourceResponse> response;
    HRESULT hr;
    if (bytes) {
      // HEAD gets an empty body with the same Content-Type, which comes from the key.
      ComPtr<IStream> body = platform.make_stream(verb == L"HEAD" ? std::string() : *bytes);
      const std::wstring headers = L"Content-Type: " + to_wide(asset_mime_type(*key));
      hr = environment->CreateWebResourceResponse(body.get(), 200, L"OK", headers.c_str(),
                                                  response.put());
    } else {
      hr = environment->CreateWebResourceResponse(nullptr, 404, L"Not Found", L"", response.put());
    }
    // No response is set; the failure is only logged.
    if (FAILED(hr) || !response) {
      platform.log(fmt::format("web view: no response for {} ({})", address, hresult_text(hr)));
      return;
    }
    args->put_Response(response.get());
  }

  void query_cookies(const std::string& url,
                     std::function<void(Result<std::vector<Cookie>>)> done) {
    // Each early failure calls done at once, before returning.
    if (state != State::Ready || !webview) return done(fail("the web view is not available"));
    // The cookie manager is only reachable through ICoreWebView2_2; on a runtime without it the
    // query gives null.
    ComPtr<ICoreWebView2_2> webview2 = webview.query<ICoreWebView2_2>();
    if (!webview2) return done(fail("this WebView2 runtime has no cookie manager"));
    ComPtr<ICoreWebView2CookieManager> manager;
    if (FAILED(webview2->get_CookieManager(manager.put())) || !manager) {
      return done(fail("the web view has no cookie manager"));
    }
    const std::uint64_t id = next_cookie_wait++;
    // Stored before GetCookies, so a completion that arrives during the call still finds its wait.
    cookie_waits.emplace(id, std::move(done));
    auto handler = make_handler<ICoreWebView2GetCookiesCompletedHandler>(
        [self = weak(), id](HRESULT result, ICoreWebView2CookieList* list) {
          if (auto core = self.lock()) core->cookies_arrived(id, result, list);
          return S_OK;
        });
    const HRESULT hr = manager->GetCookies(to_wide(url).c_str(), handler.get());
    // On an immediate failure the wait is answered and removed here, and no timeout is set.
    if (FAILED(hr))
      return answer_cookies(id, fail(fmt::format("cookie query failed ({})", hresult_text(hr))));
    // The timeout races the completion; whichever reaches answer_cookies first wins.
    platform.after(platform.cookie_timeout, [self = weak(), id] {
      if (auto core = self.lock())
        core->answer_cookies(id, fail("the cookie query got no answer in time"));
    });
  }

  void cookies_arrived(std::uint64_t id, HRESULT hr, ICoreWebView2CookieList* list) {
    if (FAILED(hr) || !list) {
      // A success code with a null list is reported as E_POINTER, so the text still shows a
      // failure code.
      return answer_cookies(id, fail(fmt::format("cookie query failed ({})",
                                                 hresult_text(FAILED(hr) ? hr : E_POINTER))));
    }
    UINT count = 0;
    if (FAILED(list->get_Count(&count))) return answer_cookies(id, fail("cookie list unreadable"));
    std::vector<Cookie> cookies;
    for (UINT i = 0; i < count; ++i) {
      ComPtr<ICoreWebView2Cookie> cookie;
      CoString name;
      CoString value;
      // One unreadable cookie fails the whole query rather than giving a partial list.
      if (FAILED(list->GetValueAtIndex(i, cookie.put())) || !cookie ||
          FAILED(cookie->get_Name(name.put())) || FAILED(cookie->get_Value(value.put()))) {
        return answer_cookies(id, fail("cookie list unreadable"));
      }
      cookies.push_back({from_wide_lossy(name.str()), from_wide_lossy(value.str())});
    }
    answer_cookies(id, std::move(cookies));
  }

  // The first of answer, failure and timeout wins; the others find no wait.
  void answer_cookies(std::uint64_t id, Result<std::vector<Cookie>> result) {
    auto found = cookie_waits.find(id);
    if (found == cookie_waits.end()) return;
    // Erased before the callback runs, so a callback that queries again, or a second answer for
    // this id, sees a consistent map.
    auto done = std::move(found->second);
    cookie_waits.erase(found);
    done(std::move(result));
  }
};

// make_shared is what lets Core hand out weak pointers.
WebView2Host::WebView2Host(const AppContext& context, HostPlatform platform)
    : core_(std::make_shared<Core>()) {
  core_->context = context;
  core_->platform = std::move(platform);
}

WebView2Host::~WebView2Host() { detach(); }

Status WebView2Host::attach(HWND parent, const WebviewWindowSpec& spec) {
  Core& core = *core_;
  // Only an Idle host attaches: a detached host is Closed and cannot attach again.
  if (core.state != State::Idle) return fail("the web view is already attached");
  core.parent = parent;
  // Bounds start as the parent's client area; resize keeps them current.
  core.bounds = core.platform.client_area(parent);
  core.label = spec.label;
  core.start_url = spec.url.href();
  // The window is up either way: without a web view it says why, and the tray,
  // notifications and updater go on.
  Result<EnvironmentStarter> start = core.platform.load_runtime();
  if (!start) {
    core.give_up(start.error(), RUNTIME_NEEDED_TEXT);
    // Still success: the failure shows in state() and in the notice.
    return {};
  }
  std::optional<std::wstring> folder = core.platform.user_data_folder();
  if (!folder) {
    core.give_up("LOCALAPPDATA is not set, so the web view has no data folder");
    return {};
  }
  // Set before starting, because the completion checks it whenever it runs.
  core.state = State::CreatingEnvironment;
  auto handler = make_handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
      [self = core.weak()](HRESULT result, ICoreWebView2Environment* created) {
        if (auto c = self.lock()) c->environment_created(result, created);
        return S_OK;
      });
  // A starter that fails synchronously gives up here; otherwise environment_created continues.
  core.check((*start)(*folder, handler.get()), "starting the WebView2 runtime");
  return {};
}

void WebView2Host::resize(const RECT& client) {
  Core& core = *core_;
  // A client area never has negative extent; a collapsed one is empty, not inverted.
  core.bounds = {client.left, client.top, std::max(client.left, client.right),
                 std::max(client.top, client.bottom)};
  if (core.controller) core.controller->put_Bounds(core.bounds);
  // The notice follows the window's size while the host has failed.
  if (core.state == State::Failed) core.platform.place_notice(core.bounds);
}

void WebView2Host::dpi_changed(UINT) {
  // The bounds for the new scale come with the resize that follows; the runtime takes the
  // monitor's scale from here.
  if (core_->controller) core_->controller->NotifyParentWindowPositionChanged();
}

void WebView2Host::focus() {
  if (core_->controller) core_->controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
}

void WebView2Host::detach() {
  Core& core = *core_;
  // Safe to repeat: the destructor calls it even after an explicit detach.
  if (core.state == State::Closed) return;
  if (core.controller) core.controller->Close();
  core.webview.reset();
  core.controller.reset();
  core.environment.reset();
  core.state = State::Closed;
  // With no parent, a later give_up shows no notice.
  core.parent = nullptr;
  // Pending cookie callers get a failure now rather than waiting for their timeouts.
  core.fail_cookie_waits("the web view is closed");
}

void WebView2Host::cookies(const std::string& url,
                           std::function<void(Result<std::vector<Cookie>>)> done) {
  core_->query_cookies(url, std::move(done));
}

WebView2Host::State WebView2Host::state() const { return core_->state; }

}  // namespace velto::shell::wv2
