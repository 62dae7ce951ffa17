// The WebView2 host against fake runtime objects: the creation sequence and its failures,
// sizing, the bridge, local content, navigation rules and the cookie query.
#include "shell/win32/webview2/webview2_host.h"

#include <chrono>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>
#include <shlwapi.h>
#include <nlohmann/json.hpp>

#include "base/wide_win32.h"
#include "webview2_fakes.h"

namespace velto::shell::wv2 {
namespace {

using test::FakeCookie;
using test::FakeEnvironment;
using test::FakeMessageArgs;
using test::FakeNavigationArgs;
using test::FakeNewWindowArgs;
using test::FakeResourceArgs;
using State = WebView2Host::State;

// Upper bound for every cross-thread wait below, so a handler that never runs fails the test
// instead of hanging it.
constexpr auto kWait = std::chrono::seconds(30);

// In-memory asset source. get looks a key up with an exact, case-sensitive map find and returns
// nullopt for any key not listed.
class MapAssets : public AssetSource {
 public:
  std::optional<std::string> get(std::string_view key) const override {
    auto found = files.find(std::string(key));
    if (found == files.end()) return std::nullopt;
    return found->second;
  }
  // The image bytes are built with an explicit length of 6, so the embedded zero byte is kept and
  // not cut off as it would be by the C-string constructor.
  std::map<std::string, std::string> files = {{"/index.html", "<!doctype html><p>local"},
                                              {"/app/main.js", "console.log(1)"},
                                              {"/logo.png", std::string("\x89PNG\0\1", 6)}};
};

// Admits one command, for local pages only, with the bridge's refusal text.
class LocalOnlyGate : public CommandGate {
 public:
  // An empty Status admits the call. Anything else is refused with the command name pasted in
  // verbatim, so an empty command gives "Command  not allowed by ACL" with two spaces, as the
  // no-command bridge case expects.
  Status check(const BridgeCall& call) const override {
    if (call.local && call.window_label == "main" && call.command == "plugin:app|version")
      return {};
    return fail("Command " + call.command + " not allowed by ACL");
  }
};

// The identifier matches the last segment of the user data folder that platform() reports. Version
// 0.0.101 is the value the admitted version command sends back.
AppContext test_context() {
  AppContext context;
  context.identifier = "work.velto.note.desktop";
  context.package.name = "velto-note-desktop";
  context.package.version = *Version::parse("0.0.101");
  context.assets = std::make_shared<MapAssets>();
  context.commands = std::make_shared<LocalOnlyGate>();
  return context;
}

// Records every platform callback in the vectors below and keeps completion handlers pending, so
// each test drives the asynchronous creation one step at a time and then inspects what the host
// did.
class WebView2HostTest : public ::testing::Test {
 public:
  // Every callback captures this, so the fixture must outlive the host. host is the last member,
  // so it is destroyed first.
  HostPlatform platform() {
    HostPlatform p;
    // With runtime_missing set, loading fails with that text. Otherwise the starter records the
    // folder and returns start_fails when that is a failure. Otherwise it keeps the handler
    // without calling it, so the environment stays pending until complete_environment.
    p.load_runtime = [this]() -> Result<EnvironmentStarter> {
      if (runtime_missing) return fail(*runtime_missing);
      return EnvironmentStarter([this](const std::wstring& folder, auto* handler) {
        started_with.push_back(folder);
        if (FAILED(start_fails)) return start_fails;
        env_pending =
            ComPtr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>::share(handler);
        return S_OK;
      });
    };
    // A fixed folder, so the first test can compare it exactly.
    p.user_data_folder = [] {
      return std::optional<std::wstring>(L"C:\\Users\\u\\AppData\\Local\\work.velto.note.desktop");
    };
    p.log = [this](const std::string& line) { log.push_back(line); };
    p.client_area = [this](HWND) { return client; };
    // Besides recording the text, this checks that the notice goes to the window the host was
    // attached to.
    p.show_notice = [this](HWND window, const std::wstring& text) {
      EXPECT_EQ(window, parent);
      notices.push_back(text);
    };
    p.place_notice = [this](const RECT& r) { notice_places.push_back(r); };
    // Timers are stored, not run. Tests fire them by hand, as timers[0]() does, to play out a
    // timeout at a chosen moment.
    p.after = [this](std::chrono::milliseconds delay, std::function<void()> task) {
      timer_delays.push_back(delay);
      timers.push_back(std::move(task));
    };
    // SHCreateMemStream copies the bytes, so the stream does not depend on the string passed in.
    p.make_stream = [](const std::string& bytes) {
      return ComPtr<IStream>::adopt(SHCreateMemStream(reinterpret_cast<const BYTE*>(bytes.data()),
                                                      static_cast<UINT>(bytes.size())));
    };
    p.open_in_browser = [this](const std::string& url) { opened.push_back(url); };
    p.developer_build = developer_build;
    // An unusual value, so the cookie test can see that exactly this delay reaches after.
    p.cookie_timeout = std::chrono::milliseconds(1234);
    return p;
  }

  // Builds a fresh host on each call. The window label "main" is the one LocalOnlyGate admits, and
  // the start page is a remote https address.
  void attach() {
    host = std::make_unique<WebView2Host>(context, platform());
    const WebviewWindowSpec spec{"main", *net::Url::parse("https://note.example/assistant"),
                                 "青禾笺"};
    ASSERT_TRUE(host->attach(parent, spec));
  }
  // Moving the handler out empties env_pending, so completing twice fails the assertion. A failed
  // result passes a null environment, as the runtime does.
  void complete_environment(HRESULT hr = S_OK) {
    ASSERT_TRUE(env_pending);
    auto handler = std::move(env_pending);
    handler->Invoke(hr, SUCCEEDED(hr) ? env.get() : nullptr);
  }
  // Runs the whole sequence. If Ready is not reached, the last log line shows which step failed.
  void make_ready() {
    attach();
    complete_environment();
    env->complete_controller();
    ASSERT_EQ(host->state(), State::Ready) << (log.empty() ? "" : log.back());
  }

  test::FakeWebView& webview() { return env->controller.webview; }

  // A page message as the runtime delivers it; the reply the host posted back, if any.
  std::optional<nlohmann::json> send(const std::wstring& top, const std::wstring& sender,
                                     const std::string& json) {
    // The top-level source is set before dispatch, because the host judges a message by both the
    // page's address and the sender's. Returns nullopt when the host posted nothing, otherwise the
    // last posted string parsed as JSON.
    webview().source = top;
    FakeMessageArgs args;
    args.source = sender;
    args.json = to_wide(json);
    const std::size_t before = webview().posted.size();
    webview().on_message->Invoke(&webview(), &args);
    if (webview().posted.size() == before) return std::nullopt;
    return nlohmann::json::parse(from_wide_lossy(webview().posted.back()));
  }

  // Returns the args so the caller can inspect the response. A null response means the host left
  // the request to the network.
  std::unique_ptr<FakeResourceArgs> request(const std::wstring& uri,
                                            const std::wstring& method = L"GET") {
    auto args = std::make_unique<FakeResourceArgs>();
    args->request.uri = uri;
    args->request.method = method;
    webview().on_resource->Invoke(&webview(), args.get());
    return args;
  }

  AppContext context = test_context();
  std::unique_ptr<FakeEnvironment> env = std::make_unique<FakeEnvironment>();
  // Not a real window. It serves only as an identity that show_notice and the fake environment's
  // recorded parents are compared against.
  HWND parent = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x1234));
  // The size the first bounds call is expected to carry.
  RECT client{0, 0, 1280, 720};
  bool developer_build = false;
  std::optional<std::string> runtime_missing;
  HRESULT start_fails = S_OK;
  // Non-null only while the environment start awaits its completion.
  ComPtr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler> env_pending;
  std::vector<std::wstring> started_with, notices;
  std::vector<RECT> notice_places;
  std::vector<std::string> log, opened;
  std::vector<std::chrono::milliseconds> timer_delays;
  std::vector<std::function<void()>> timers;
  std::unique_ptr<WebView2Host> host;
};

// RECT has no equality operator, so fields are compared one by one.
bool same(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Each stage must wait for the previous completion: no controller before the environment, and no
// navigation before the controller is sized, shown and wired.
TEST_F(WebView2HostTest, CreatesEnvironmentControllerAndNavigatesInOrder) {
  attach();
  EXPECT_EQ(host->state(), State::CreatingEnvironment);
  ASSERT_EQ(started_with.size(), 1u);
  EXPECT_EQ(started_with[0], L"C:\\Users\\u\\AppData\\Local\\work.velto.note.desktop");
  EXPECT_TRUE(env->parents.empty());

  complete_environment();
  EXPECT_EQ(host->state(), State::CreatingController);
  ASSERT_EQ(env->parents.size(), 1u);
  EXPECT_EQ(env->parents[0], parent);
  EXPECT_TRUE(webview().navigated.empty());

  env->complete_controller();
  EXPECT_EQ(host->state(), State::Ready);
  ASSERT_EQ(env->controller.bounds.size(), 1u);
  EXPECT_TRUE(same(env->controller.bounds[0], client));
  EXPECT_EQ(env->controller.visible, TRUE);
  EXPECT_EQ(webview().settings.values,
            (std::map<std::string, BOOL>{
                {"devtools", FALSE}, {"context_menus", FALSE}, {"web_messages", TRUE}}));
  ASSERT_EQ(webview().scripts.size(), 1u);
  EXPECT_EQ(webview().scripts[0], BRIDGE_SCRIPT);
  // Only the local origin is intercepted, for all resource kinds. Every other request goes to the
  // network.
  EXPECT_EQ(webview().filters, std::vector<std::wstring>{L"https://velto.localhost/*"});
  EXPECT_EQ(webview().filter_contexts[0], COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
  EXPECT_TRUE(webview().on_message && webview().on_resource && webview().on_navigation &&
              webview().on_new_window);
  EXPECT_EQ(webview().navigated, std::vector<std::wstring>{L"https://note.example/assistant"});
  EXPECT_TRUE(log.empty());
  EXPECT_TRUE(notices.empty());
}

TEST_F(WebView2HostTest, DeveloperBuildsKeepDeveloperToolsAndTheContextMenu) {
  developer_build = true;
  make_ready();
  EXPECT_EQ(webview().settings.values["devtools"], TRUE);
  EXPECT_EQ(webview().settings.values["context_menus"], TRUE);
  EXPECT_EQ(webview().settings.values["web_messages"], TRUE);
}

// After detach and destruction, each fake's count is back to the single reference the fake holds
// itself, so every reference the host took was released. The controller was closed exactly once.
TEST_F(WebView2HostTest, EveryReferenceTakenIsGivenBack) {
  make_ready();
  host->detach();
  host.reset();
  EXPECT_EQ(env->refs, 1u);
  EXPECT_EQ(env->controller.refs, 1u);
  EXPECT_EQ(webview().refs, 1u);
  EXPECT_EQ(webview().settings.refs, 1u);
  EXPECT_EQ(env->controller.closed, 1);
}

// One table row per step that can fail after the runtime loads. Each row must end in Failed with
// exactly one log line carrying that step's text and HRESULT, and one notice.
TEST_F(WebView2HostTest, AFailureAtAnyStepAfterTheRuntimeIsLoggedOnceAndShownInTheWindow) {
  struct Case {
    const char* what;
    std::function<void(WebView2HostTest&)> arrange;
    HRESULT environment_result;  // delivered to the environment handler
    const char* logged;
  };
  // HRESULT_FROM_WIN32 puts the Win32 code 5023 (0x139F) under the 0x8007 prefix, giving the
  // 0x8007139f the log text expects.
  const HRESULT in_use = HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
  const std::vector<Case> cases = {
      {"runtime refuses to start", [](auto& t) { t.start_fails = E_FAIL; }, S_OK,
       "starting the WebView2 runtime failed (0x80004005)"},
      {"environment fails", [](auto&) {}, in_use,
       "creating the WebView2 environment failed (0x8007139f)"},
      {"controller refused", [](auto& t) { t.env->create_controller_fails = E_ABORT; }, S_OK,
       "creating the WebView2 controller failed (0x80004004)"},
      {"bounds", [](auto& t) { t.env->controller.fail["put_Bounds"] = E_INVALIDARG; }, S_OK,
       "sizing the web view failed (0x80070057)"},
      {"visibility", [](auto& t) { t.env->controller.fail["put_IsVisible"] = E_FAIL; }, S_OK,
       "showing the web view failed"},
      {"web view", [](auto& t) { t.env->controller.fail["get_CoreWebView2"] = E_NOINTERFACE; },
       S_OK, "getting the web view failed (0x80004002)"},
      {"settings", [](auto& t) { t.webview().fail["get_Settings"] = E_FAIL; }, S_OK,
       "reading the web view settings failed"},
      {"a setting", [](auto& t) { t.webview().settings.fail_with = E_ACCESSDENIED; }, S_OK,
       "turning off developer tools failed (0x80070005)"},
      {"script", [](auto& t) { t.webview().fail["AddScriptToExecuteOnDocumentCreated"] = E_FAIL; },
       S_OK, "adding the bridge script failed"},
      {"messages", [](auto& t) { t.webview().fail["add_WebMessageReceived"] = E_FAIL; }, S_OK,
       "listening for web messages failed"},
      {"filter", [](auto& t) { t.webview().fail["AddWebResourceRequestedFilter"] = E_INVALIDARG; },
       S_OK, "filtering local content requests failed"},
      {"resources", [](auto& t) { t.webview().fail["add_WebResourceRequested"] = E_FAIL; }, S_OK,
       "serving local content failed"},
      {"navigations", [](auto& t) { t.webview().fail["add_NavigationStarting"] = E_FAIL; }, S_OK,
       "watching navigations failed"},
      {"new windows", [](auto& t) { t.webview().fail["add_NewWindowRequested"] = E_FAIL; }, S_OK,
       "watching new-window requests failed"},
      {"navigate", [](auto& t) { t.webview().fail["Navigate"] = E_INVALIDARG; }, S_OK,
       "navigating to the start page failed (0x80070057)"},
  };
  // Each case starts from a fresh fake environment and cleared records, because failure flags set
  // by the previous arrange would otherwise carry over.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    env = std::make_unique<FakeEnvironment>();
    log.clear();
    notices.clear();
    start_fails = S_OK;
    c.arrange(*this);
    attach();
    // env_pending is empty when the runtime refused to start, so completions run only as far as
    // the failing step let creation get.
    if (env_pending) complete_environment(c.environment_result);
    if (env->pending) env->complete_controller();
    EXPECT_EQ(host->state(), State::Failed);
    ASSERT_EQ(log.size(), 1u);
    // rfind with position 0 tests for a prefix: the line must begin with the common text.
    EXPECT_EQ(log[0].rfind("web view unavailable: ", 0), 0u) << log[0];
    EXPECT_NE(log[0].find(c.logged), std::string::npos) << log[0];
    EXPECT_EQ(notices, std::vector<std::wstring>{WEB_VIEW_FAILED_TEXT});
    // Only the navigate case gets as far as asking for a navigation.
    EXPECT_TRUE(webview().navigated.empty() || std::string(c.what) == "navigate");
    // A recorded bounds call means a controller existed, so it must have been closed exactly once.
    if (!env->controller.bounds.empty()) {
      EXPECT_EQ(env->controller.closed, 1);
    }
    // The host is released before the next case replaces env, since it holds references into the
    // fakes.
    host.reset();
  }
}

TEST_F(WebView2HostTest, AControllerCompletionWithAnErrorFailsTheWebView) {
  attach();
  complete_environment();
  env->complete_controller(E_ABORT);
  EXPECT_EQ(host->state(), State::Failed);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0], "web view unavailable: creating the WebView2 controller failed (0x80004004)");
}

// attach still returns true, so building the window goes on with a notice in place of the web
// view.
TEST_F(WebView2HostTest, AMissingRuntimeLeavesTheWindowWithTheMessage) {
  runtime_missing = "the WebView2 runtime is not installed";
  attach();  // the window's build goes on
  EXPECT_EQ(host->state(), State::Failed);
  EXPECT_EQ(
      log, std::vector<std::string>{"web view unavailable: the WebView2 runtime is not installed"});
  EXPECT_EQ(notices, std::vector<std::wstring>{RUNTIME_NEEDED_TEXT});
  EXPECT_TRUE(started_with.empty());

  // With no web view, resize moves the notice to cover the new client area.
  host->resize({0, 0, 640, 480});
  ASSERT_FALSE(notice_places.empty());
  EXPECT_TRUE(same(notice_places.back(), {0, 0, 640, 480}));

  // With no web view the cookie query answers at once, with an error and no second log line.
  std::optional<Result<std::vector<Cookie>>> answer;
  host->cookies("https://note.example/",
                [&](Result<std::vector<Cookie>> r) { answer = std::move(r); });
  ASSERT_TRUE(answer.has_value());
  EXPECT_FALSE(*answer);
  EXPECT_EQ(log.size(), 1u);
}

// A resize before the controller exists is only remembered, and the latest one wins. The first
// bounds are 1100x750, not 1000x700 and not the 1280x720 reported by client_area.
TEST_F(WebView2HostTest, BoundsFollowTheClientAreaAndTheMonitor) {
  attach();
  host->resize({0, 0, 1000, 700});  // before the controller exists
  complete_environment();
  host->resize({0, 0, 1100, 750});
  env->complete_controller();
  ASSERT_EQ(env->controller.bounds.size(), 1u);
  EXPECT_TRUE(same(env->controller.bounds[0], {0, 0, 1100, 750}));

  struct Case {
    RECT client;
    RECT expected;
  };
  // Negative extents are clamped to zero: -5 wide becomes 0 wide, so the rectangle collapses and
  // never inverts.
  const Case cases[] = {
      {{0, 0, 1920, 1080}, {0, 0, 1920, 1080}},
      {{0, 0, 0, 0}, {0, 0, 0, 0}},
      {{0, 0, -5, 40}, {0, 0, 0, 40}},  // collapsed, never inverted
      {{0, 0, 300, -1}, {0, 0, 300, 0}},
  };
  for (const Case& c : cases) {
    host->resize(c.client);
    EXPECT_TRUE(same(env->controller.bounds.back(), c.expected))
        << c.client.right << "x" << c.client.bottom;
  }
  const std::size_t sized = env->controller.bounds.size();
  // A DPI change only tells the controller its position changed. The bounds stay as they were
  // until the next resize.
  host->dpi_changed(144);
  EXPECT_EQ(env->controller.position_notes, 1);
  EXPECT_EQ(env->controller.bounds.size(),
            sized);  // the new size comes with the resize that follows
  host->resize({0, 0, 2880, 1620});
  EXPECT_TRUE(same(env->controller.bounds.back(), {0, 0, 2880, 1620}));

  host->focus();
  EXPECT_EQ(env->controller.focus_moves, 1);
}

TEST_F(WebView2HostTest, TheBridgeChecksEveryCallAndAnswersAsJson) {
  make_ready();
  const std::wstring remote = L"https://note.example/assistant";
  const std::wstring local = L"https://velto.localhost/index.html";
  struct Case {
    const char* what;
    std::wstring top, sender;
    std::string message;
    nlohmann::json reply;
  };
  const std::vector<Case> cases = {
      {"remote start page",
       remote,
       remote,
       R"({"id":7,"cmd":"plugin:app|version"})",
       {{"id", 7}, {"ok", false}, {"error", "Command plugin:app|version not allowed by ACL"}}},
      {"local page",
       local,
       local,
       R"({"id":8,"cmd":"plugin:app|version"})",
       {{"id", 8}, {"ok", true}, {"value", "0.0.101"}}},
      {"local page, command not granted",
       local,
       local,
       R"({"id":9,"cmd":"plugin:window|set_title"})",
       {{"id", 9}, {"ok", false}, {"error", "Command plugin:window|set_title not allowed by ACL"}}},
      {"sender left before the local page came",
       local,
       remote,
       R"({"id":10,"cmd":"plugin:app|version"})",
       {{"id", 10}, {"ok", false}, {"error", "Command plugin:app|version not allowed by ACL"}}},
      {"look-alike host",
       L"https://velto.localhost.evil.example/",
       L"https://velto.localhost.evil.example/",
       R"({"id":11,"cmd":"plugin:app|version"})",
       {{"id", 11}, {"ok", false}, {"error", "Command plugin:app|version not allowed by ACL"}}},
      {"plain http",
       L"http://velto.localhost/",
       L"http://velto.localhost/",
       R"({"id":12,"cmd":"plugin:app|version"})",
       {{"id", 12}, {"ok", false}, {"error", "Command plugin:app|version not allowed by ACL"}}},
      {"no command",
       local,
       local,
       R"({"id":13})",
       {{"id", 13}, {"ok", false}, {"error", "Command  not allowed by ACL"}}},
  };
  for (const Case& c : cases) {
    std::optional<nlohmann::json> reply = send(c.top, c.sender, c.message);
    ASSERT_TRUE(reply.has_value()) << c.what;
    EXPECT_EQ(*reply, c.reply) << c.what;
  }
  // Nothing to answer to: no reply at all.
  for (const char* junk :
       {"\"plugin:app|version\"", "{\"cmd\":\"plugin:app|version\"}", "[1]", "{\"id\":\"x\"}"}) {
    EXPECT_FALSE(send(local, local, junk).has_value()) << junk;
  }
}

// The root maps to /index.html, and the query string is dropped before lookup. The content type
// follows the extension. Lookup is case-sensitive, a directory path gets 404, and only GET is
// served. A 404 carries no body and an empty header string.
TEST_F(WebView2HostTest, LocalContentIsServedFromTheAssetsAndNothingElse) {
  make_ready();
  const auto& assets = *context.assets;
  struct Case {
    std::wstring uri;
    std::wstring method;
    int status;
    std::optional<std::string> key;  // whose bytes are the body
    std::wstring type;
  };
  const std::vector<Case> cases = {
      {L"https://velto.localhost/", L"GET", 200, "/index.html", L"Content-Type: text/html"},
      {L"https://velto.localhost/index.html", L"GET", 200, "/index.html",
       L"Content-Type: text/html"},
      {L"https://velto.localhost/app/main.js?v=2", L"GET", 200, "/app/main.js",
       L"Content-Type: text/javascript"},
      {L"https://velto.localhost/logo.png", L"GET", 200, "/logo.png", L"Content-Type: image/png"},
      {L"https://velto.localhost/Index.html", L"GET", 404, std::nullopt, L""},
      {L"https://velto.localhost/app/", L"GET", 404, std::nullopt, L""},
      {L"https://velto.localhost/missing.css", L"GET", 404, std::nullopt, L""},
      {L"https://velto.localhost/index.html", L"POST", 404, std::nullopt, L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(from_wide_lossy(c.method + L" " + c.uri));
    auto args = request(c.uri, c.method);
    ASSERT_TRUE(args->response);
    auto* response = static_cast<test::FakeResponse*>(args->response.get());
    EXPECT_EQ(response->status, c.status);
    EXPECT_EQ(response->headers, c.type);
    if (c.key) {
      EXPECT_EQ(response->body, *assets.get(*c.key));
    } else {
      EXPECT_FALSE(response->has_body);
    }
  }
  // Requests for other origins go to the network untouched.
  auto remote = request(L"https://note.example/index.html");
  EXPECT_FALSE(remote->response);
}

// https and about:blank navigations go ahead, including other sites. file, ms-settings and mailto
// are cancelled. Every new-window request is marked handled with no window given. Only http and
// https addresses off the local origin are passed to the browser; local, javascript and file
// addresses are dropped.
TEST_F(WebView2HostTest, NavigationsStayWebAndNewWindowsGoToTheBrowser) {
  make_ready();
  const std::pair<const wchar_t*, BOOL> navigations[] = {
      {L"https://note.example/assistant/inbox", FALSE},
      {L"https://login.other.example/sso?x=1", FALSE},
      {L"https://velto.localhost/index.html", FALSE},
      {L"about:blank", FALSE},
      {L"file:///C:/Windows/win.ini", TRUE},
      {L"ms-settings:privacy", TRUE},
      {L"mailto:a@b.example", TRUE},
  };
  for (const auto& [uri, cancelled] : navigations) {
    FakeNavigationArgs args;
    args.uri = uri;
    webview().on_navigation->Invoke(&webview(), &args);
    EXPECT_EQ(args.cancelled, cancelled) << from_wide_lossy(uri);
  }

  const std::pair<const wchar_t*, bool> windows[] = {
      {L"https://docs.example/help", true},
      {L"http://docs.example/help", true},
      {L"https://velto.localhost/index.html", false},
      {L"javascript:alert(1)", false},
      {L"file:///C:/x.txt", false},
  };
  for (const auto& [uri, to_browser] : windows) {
    opened.clear();
    FakeNewWindowArgs args;
    args.uri = uri;
    webview().on_new_window->Invoke(&webview(), &args);
    EXPECT_EQ(args.handled, TRUE) << from_wide_lossy(uri);
    EXPECT_FALSE(args.new_window_given);
    EXPECT_EQ(opened.size(), to_browser ? 1u : 0u) << from_wide_lossy(uri);
    if (to_browser && !opened.empty()) {
      EXPECT_EQ(opened[0], from_wide_lossy(uri));
    }
  }
}

// The main thread as the backend runs it: tasks from other threads, run one after another.
class MainThread {
 public:
  // thread_ is declared last, so the mutex, condition variable and queue are built before the
  // thread starts running run.
  MainThread() : thread_([this] { run(); }) {}
  // The empty task is the stop signal. Tasks posted before it still run first, and then the thread
  // is joined.
  ~MainThread() {
    post({});
    thread_.join();
  }
  // Tasks run in the order they were posted.
  void post(std::function<void()> task) {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
    ready_.notify_one();
  }
  // Runs `task` there and waits for it.
  void run_and_wait(std::function<void()> task) {
    // Blocks the caller for up to kWait until the task has run on the loop thread.
    std::promise<void> done;
    post([&] {
      task();
      done.set_value();
    });
    ASSERT_EQ(done.get_future().wait_for(kWait), std::future_status::ready);
  }
  std::thread::id id() const { return thread_.get_id(); }

 private:
  // Each task runs outside the lock, so a task can post further tasks without deadlocking.
  void run() {
    for (;;) {
      std::function<void()> task;
      {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [this] { return !tasks_.empty(); });
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      // The empty function posted by the destructor ends the loop.
      if (!task) return;
      task();
    }
  }
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> tasks_;
  std::thread thread_;
};

// The host is made ready on the loop thread, so it belongs to that thread. A worker posts the
// query there, and the fake runtime's answer is delivered there too. The test checks on which
// thread the query was asked and answered, and that the worker got the result.
TEST_F(WebView2HostTest, CookiesAreAskedOnTheMainThreadAndAnsweredToTheWaitingWorker) {
  MainThread main;
  main.run_and_wait([&] { make_ready(); });

  FakeCookie session, plain;
  session.name = L"session";
  session.value = L"s3cr3t";
  session.http_only = TRUE;
  plain.name = L"theme";
  plain.value = L"深色";
  test::FakeCookieList list;
  list.cookies = {&session, &plain};

  // Promises carry thread ids and the result out of the other threads, so the checks run on the
  // test thread.
  std::promise<std::thread::id> asked_on;
  std::promise<std::pair<std::thread::id, Result<std::vector<Cookie>>>> answered;
  // The worker: hands the query to the main thread and blocks until the answer comes.
  std::thread worker([&] {
    // Local to the worker, which blocks on it until the callback on the main thread fills it.
    std::promise<Result<std::vector<Cookie>>> result;
    main.post([&] {
      asked_on.set_value(std::this_thread::get_id());
      host->cookies("https://note.example/api/inbox", [&](Result<std::vector<Cookie>> r) {
        answered.set_value({std::this_thread::get_id(), r});
        result.set_value(std::move(r));
      });
    });
    auto future = result.get_future();
    EXPECT_EQ(future.wait_for(kWait), std::future_status::ready);
  });
  // Waits until the main thread has actually asked, so the pending handler exists before it is
  // answered.
  auto asked = asked_on.get_future();
  ASSERT_EQ(asked.wait_for(kWait), std::future_status::ready);
  EXPECT_EQ(asked.get(), main.id());
  // The runtime answers later, from the main thread's loop.
  main.run_and_wait([&] {
    ASSERT_EQ(webview().cookie_manager.asked,
              std::vector<std::wstring>{L"https://note.example/api/inbox"});
    // The fake cookie manager keeps the completion handler. Invoking it plays out the runtime's
    // later answer.
    auto handler = std::move(webview().cookie_manager.pending);
    handler->Invoke(S_OK, &list);
  });
  worker.join();
  auto [thread, result] = answered.get_future().get();
  EXPECT_EQ(thread, main.id());
  ASSERT_TRUE(result) << result.error();
  ASSERT_EQ(result->size(), 2u);
  EXPECT_EQ((*result)[0].name, "session");  // HttpOnly cookies are the ones the service needs
  EXPECT_EQ((*result)[0].value, "s3cr3t");
  EXPECT_EQ((*result)[1].value, "深色");
  // The host is destroyed on the thread it was created on.
  main.run_and_wait([&] { host.reset(); });
}

// Each query starts one timer, so timers[0], [1] and [2] belong to the three queries in order.
// Whichever of answer, timeout or close comes first ends the query, and the others find nothing to
// answer.
TEST_F(WebView2HostTest, ACookieQueryEndsOnceByAnswerTimeoutOrClose) {
  make_ready();
  std::vector<Result<std::vector<Cookie>>> answers;
  auto done = [&](Result<std::vector<Cookie>> r) { answers.push_back(std::move(r)); };

  // No answer in time: the timeout fails it, a late answer finds nobody waiting.
  host->cookies("https://note.example/", done);
  ASSERT_EQ(timer_delays.size(), 1u);
  EXPECT_EQ(timer_delays[0], std::chrono::milliseconds(1234));
  timers[0]();
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_FALSE(answers[0]);
  test::FakeCookieList empty;
  // The runtime answers after the timeout already failed the query, and no second answer is
  // delivered.
  auto late = std::move(webview().cookie_manager.pending);
  late->Invoke(S_OK, &empty);
  EXPECT_EQ(answers.size(), 1u);

  // A failed query answers with the error; the timer that follows finds nobody waiting.
  host->cookies("https://note.example/", done);
  auto failing = std::move(webview().cookie_manager.pending);
  failing->Invoke(E_FAIL, nullptr);
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_FALSE(answers[1]);
  // The timer fires after the failure answer and is a no-op.
  timers[1]();
  EXPECT_EQ(answers.size(), 2u);

  // Closing the window answers what is still waiting.
  host->cookies("https://note.example/", done);
  // detach fails the query that is still waiting, synchronously.
  host->detach();
  ASSERT_EQ(answers.size(), 3u);
  EXPECT_FALSE(answers[2]);
  timers[2]();
  EXPECT_EQ(answers.size(), 3u);
}

// Without a cookie manager the query fails at once, with this exact text.
TEST_F(WebView2HostTest, ARuntimeWithoutACookieManagerSaysSo) {
  webview().with_cookie_manager = false;
  make_ready();
  std::optional<Result<std::vector<Cookie>>> answer;
  host->cookies("https://note.example/",
                [&](Result<std::vector<Cookie>> r) { answer = std::move(r); });
  ASSERT_TRUE(answer.has_value());
  ASSERT_FALSE(*answer);
  EXPECT_EQ(answer->error(), "this WebView2 runtime has no cookie manager");
}

// The fake still holds the handlers after detach, but the host neither replies nor serves.
TEST_F(WebView2HostTest, EventsAfterCloseAreIgnored) {
  make_ready();
  host->detach();
  EXPECT_FALSE(send(L"https://velto.localhost/", L"https://velto.localhost/",
                    R"({"id":1,"cmd":"plugin:app|version"})"));
  EXPECT_FALSE(request(L"https://velto.localhost/index.html")->response);
}

// An environment completion that arrives after detach creates no controller, leaves the state at
// Closed, logs nothing and leaks no reference.
TEST_F(WebView2HostTest, CompletionsAfterCloseAreIgnored) {
  attach();
  host->detach();
  complete_environment();
  EXPECT_EQ(host->state(), State::Closed);
  EXPECT_TRUE(env->parents.empty());
  host.reset();
  EXPECT_EQ(env->refs, 1u);
  EXPECT_TRUE(log.empty());
}

}  // namespace
}  // namespace velto::shell::wv2
