/*
 * A FakeEnvironment holds the whole chain the host walks: it owns a controller, the controller
 * owns a web view, and the web view owns its settings and cookie manager. Each fake hands out
 * pointers to its own members with an added reference, keeps the handlers the host registers in
 * ComPtr fields, and records arguments in plain vectors and maps for the test to read. Methods
 * that consult a fail map or a failing HRESULT field return that code before recording anything.
 * Every string getter returns a fresh CoTaskMemAlloc copy.
 */
#pragma once
// Fake WebView2 runtime objects for the host's tests. They live on the test's stack or heap,
// count references without deleting themselves (so a test can check the balance), and record
// what the host asked of them. Completions are delivered when the test says so, as the real
// runtime delivers them later from its message loop.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "shell/win32/webview2/com.h"
#include "webview2_stubs.h"

namespace velto::test {

// The fakes implement the web view's interfaces through their stubs.
using namespace shell::wv2;

template <class Stub>
class Fake : public Stub {
 public:
  // Answers IUnknown and whatever Stub::answers accepts, always through the Stub::Interface
  // pointer, and adds a reference as COM requires of a successful query; any other iid clears the
  // out pointer.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (IsEqualIID(riid, IID_IUnknown) || Stub::answers(riid)) {
      *out = static_cast<typename Stub::Interface*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  // Only counts down and never deletes, because the object belongs to the test; a host that
  // balances its references leaves refs back at 1.
  ULONG STDMETHODCALLTYPE Release() override { return --refs; }
  // Starts at 1 for the test's own reference.
  ULONG refs = 1;
};

// Copies the text with its terminator into CoTaskMemAlloc memory, so the receiver frees it with
// CoTaskMemFree as it would a runtime string.
inline LPWSTR co_string(const std::wstring& text) {
  auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  std::copy(text.c_str(), text.c_str() + text.size() + 1, copy);
  return copy;
}

template <class T>
HRESULT hand_out(T* object, T** out) {
  // The reference in an out parameter belongs to the receiver, so each hand_out must be matched by
  // one Release for refs to balance.
  object->AddRef();
  *out = object;
  return S_OK;
}

struct FakeSettings : Fake<ICoreWebView2SettingsStub> {
  std::map<std::string, BOOL> values;
  HRESULT fail_with = S_OK;
  HRESULT put(const char* name, BOOL value) {
    // While fail_with holds a failing HRESULT, every setter returns it and values stays unchanged;
    // otherwise the latest value per key wins.
    if (FAILED(fail_with)) return fail_with;
    values[name] = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL v) override { return put("devtools", v); }
  HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL v) override {
    return put("context_menus", v);
  }
  HRESULT STDMETHODCALLTYPE put_IsWebMessageEnabled(BOOL v) override {
    return put("web_messages", v);
  }
};

struct FakeCookie : Fake<ICoreWebView2CookieStub> {
  std::wstring name, value;
  BOOL http_only = FALSE;
  HRESULT STDMETHODCALLTYPE get_Name(LPWSTR* out) override { return *out = co_string(name), S_OK; }
  HRESULT STDMETHODCALLTYPE get_Value(LPWSTR* out) override {
    return *out = co_string(value), S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsHttpOnly(BOOL* out) override { return *out = http_only, S_OK; }
};

struct FakeCookieList : Fake<ICoreWebView2CookieListStub> {
  // Not owned: the test keeps the cookies alive as long as the list is in use.
  std::vector<FakeCookie*> cookies;
  HRESULT STDMETHODCALLTYPE get_Count(UINT* out) override {
    return *out = static_cast<UINT>(cookies.size()), S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetValueAtIndex(UINT i, ICoreWebView2Cookie** out) override {
    // An index equal to the count or above answers E_INVALIDARG without writing the out parameter.
    if (i >= cookies.size()) return E_INVALIDARG;
    return hand_out<ICoreWebView2Cookie>(cookies[i], out);
  }
};

struct FakeCookieManager : Fake<ICoreWebView2CookieManagerStub> {
  std::vector<std::wstring> asked;
  ComPtr<ICoreWebView2GetCookiesCompletedHandler> pending;
  HRESULT STDMETHODCALLTYPE GetCookies(LPCWSTR uri,
                                       ICoreWebView2GetCookiesCompletedHandler* handler) override {
    asked.emplace_back(uri);
    // The request is not answered here; the handler waits in pending until the test invokes it, as
    // the runtime would later.
    pending = ComPtr<ICoreWebView2GetCookiesCompletedHandler>::share(handler);
    return S_OK;
  }
};

struct FakeResponse : Fake<ICoreWebView2WebResourceResponseStub> {
  int status = 0;
  std::wstring reason, headers;
  std::string body;
  // Tells a response created with no stream apart from one whose stream was empty.
  bool has_body = false;
};

struct FakeRequest : Fake<ICoreWebView2WebResourceRequestStub> {
  std::wstring uri, method = L"GET";
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override { return *out = co_string(uri), S_OK; }
  HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* out) override {
    return *out = co_string(method), S_OK;
  }
};

struct FakeResourceArgs : Fake<ICoreWebView2WebResourceRequestedEventArgsStub> {
  // A member, handed out by pointer, so it lives exactly as long as the args.
  FakeRequest request;
  ComPtr<ICoreWebView2WebResourceResponse> response;
  HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** out) override {
    return hand_out<ICoreWebView2WebResourceRequest>(&request, out);
  }
  HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* r) override {
    // Kept so the test can inspect the status, headers and body after the host's handler returns.
    response = ComPtr<ICoreWebView2WebResourceResponse>::share(r);
    return S_OK;
  }
};

struct FakeMessageArgs : Fake<ICoreWebView2WebMessageReceivedEventArgsStub> {
  std::wstring source, json;
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* out) override {
    return *out = co_string(source), S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* out) override {
    return *out = co_string(json), S_OK;
  }
};

struct FakeNavigationArgs : Fake<ICoreWebView2NavigationStartingEventArgsStub> {
  std::wstring uri;
  BOOL cancelled = FALSE;
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override { return *out = co_string(uri), S_OK; }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL v) override { return cancelled = v, S_OK; }
};

struct FakeNewWindowArgs : Fake<ICoreWebView2NewWindowRequestedEventArgsStub> {
  std::wstring uri;
  BOOL handled = FALSE;
  bool new_window_given = false;
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override { return *out = co_string(uri), S_OK; }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL v) override { return handled = v, S_OK; }
  // Only whether a window was given is recorded; the pointer itself is not kept.
  HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2*) override {
    return new_window_given = true, S_OK;
  }
};

// Plays ICoreWebView2_2; `with_cookie_manager = false` plays a runtime that only has ICoreWebView2.
struct FakeWebView : Fake<ICoreWebView2_2Stub> {
  FakeSettings settings;
  FakeCookieManager cookie_manager;
  bool with_cookie_manager = true;
  std::map<std::string, HRESULT> fail;  // method name -> HRESULT it answers
  std::wstring source;
  std::vector<std::wstring> navigated, scripts, filters, posted;
  std::vector<COREWEBVIEW2_WEB_RESOURCE_CONTEXT> filter_contexts;
  ComPtr<ICoreWebView2WebMessageReceivedEventHandler> on_message;
  ComPtr<ICoreWebView2WebResourceRequestedEventHandler> on_resource;
  ComPtr<ICoreWebView2NavigationStartingEventHandler> on_navigation;
  ComPtr<ICoreWebView2NewWindowRequestedEventHandler> on_new_window;

  // Names absent from fail answer S_OK.
  HRESULT failure(const char* name) const {
    auto found = fail.find(name);
    return found == fail.end() ? S_OK : found->second;
  }
  template <class H>
  HRESULT keep(const char* name, ComPtr<H>& slot, H* handler, EventRegistrationToken* token) {
    if (HRESULT hr = failure(name); FAILED(hr)) return hr;
    slot = ComPtr<H>::share(handler);
    // Every registration gets token value 1, so tokens do not tell registrations apart.
    token->value = 1;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    // Refusing the ICoreWebView2_2 iid is how a runtime without the cookie manager is played;
    // get_CookieManager itself does not check the flag.
    if (!with_cookie_manager && IsEqualIID(riid, ICoreWebView2_2::iid)) {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    return Fake::QueryInterface(riid, out);
  }
  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** out) override {
    if (HRESULT hr = failure("get_Settings"); FAILED(hr)) return hr;
    return hand_out<ICoreWebView2Settings>(&settings, out);
  }
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* out) override {
    return *out = co_string(source), S_OK;
  }
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
    if (HRESULT hr = failure("Navigate"); FAILED(hr)) return hr;
    navigated.emplace_back(uri);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script,
      ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override {
    if (HRESULT hr = failure("AddScriptToExecuteOnDocumentCreated"); FAILED(hr)) return hr;
    scripts.emplace_back(script);
    // Unlike the controller and cookie requests, this completion runs inside the call with a fixed
    // id, and the handler's result becomes the call's result.
    return handler->Invoke(S_OK, L"script-1");
  }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) override {
    // Has no failure hook: it always records the message and succeeds.
    posted.emplace_back(json);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* h,
                                                   EventRegistrationToken* t) override {
    return keep("add_WebMessageReceived", on_message, h, t);
  }
  HRESULT STDMETHODCALLTYPE add_WebResourceRequested(
      ICoreWebView2WebResourceRequestedEventHandler* h, EventRegistrationToken* t) override {
    return keep("add_WebResourceRequested", on_resource, h, t);
  }
  HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* h,
                                                   EventRegistrationToken* t) override {
    return keep("add_NavigationStarting", on_navigation, h, t);
  }
  HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* h,
                                                   EventRegistrationToken* t) override {
    return keep("add_NewWindowRequested", on_new_window, h, t);
  }
  HRESULT STDMETHODCALLTYPE
  AddWebResourceRequestedFilter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT c) override {
    if (HRESULT hr = failure("AddWebResourceRequestedFilter"); FAILED(hr)) return hr;
    filters.emplace_back(uri);
    filter_contexts.push_back(c);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_CookieManager(ICoreWebView2CookieManager** out) override {
    return hand_out<ICoreWebView2CookieManager>(&cookie_manager, out);
  }
};

struct FakeController : Fake<ICoreWebView2ControllerStub> {
  FakeWebView webview;
  std::map<std::string, HRESULT> fail;
  std::vector<RECT> bounds;
  std::optional<BOOL> visible;
  // Counters of calls the host made; each of these methods always succeeds.
  int position_notes = 0, focus_moves = 0, closed = 0;

  HRESULT failure(const char* name) const {
    auto found = fail.find(name);
    return found == fail.end() ? S_OK : found->second;
  }
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT r) override {
    if (HRESULT hr = failure("put_Bounds"); FAILED(hr)) return hr;
    bounds.push_back(r);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL v) override {
    if (HRESULT hr = failure("put_IsVisible"); FAILED(hr)) return hr;
    visible = v;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** out) override {
    if (HRESULT hr = failure("get_CoreWebView2"); FAILED(hr)) return hr;
    return hand_out<ICoreWebView2>(&webview, out);
  }
  HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override {
    return ++position_notes, S_OK;
  }
  HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON) override {
    return ++focus_moves, S_OK;
  }
  HRESULT STDMETHODCALLTYPE Close() override { return ++closed, S_OK; }
};

struct FakeEnvironment : Fake<ICoreWebView2EnvironmentStub> {
  FakeController controller;
  HRESULT create_controller_fails = S_OK;
  std::vector<HWND> parents;
  ComPtr<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler> pending;
  std::vector<std::unique_ptr<FakeResponse>> responses;

  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
    if (FAILED(create_controller_fails)) return create_controller_fails;
    parents.push_back(parent);
    // Held until complete_controller delivers it, so the test decides when and how creation
    // finishes.
    pending = ComPtr<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>::share(handler);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                            ICoreWebView2WebResourceResponse** out) override {
    auto response = std::make_unique<FakeResponse>();
    response->status = status;
    response->reason = reason;
    response->headers = headers;
    // A null stream leaves has_body false and body empty.
    if (content) {
      response->has_body = true;
      char buffer[4096];
      ULONG got = 0;
      // Reads in 4096-byte chunks until Read fails or reports zero bytes; a 10000-byte stream
      // arrives as 4096, 4096 and 1808, then 0 ends the loop.
      while (SUCCEEDED(content->Read(buffer, sizeof buffer, &got)) && got > 0)
        response->body.append(buffer, got);
    }
    // The environment owns each response, so it stays valid for inspection after the host releases
    // its reference from hand_out.
    responses.push_back(std::move(response));
    return hand_out<ICoreWebView2WebResourceResponse>(responses.back().get(), out);
  }
  // Delivers the controller the host asked for, as the runtime's loop would.
  void complete_controller(HRESULT hr = S_OK) {
    // The handler is moved out first, so pending is already empty when Invoke runs; on failure the
    // handler receives a null controller.
    auto handler = std::move(pending);
    handler->Invoke(hr, SUCCEEDED(hr) ? &controller : nullptr);
  }
};

}  // namespace velto::test
