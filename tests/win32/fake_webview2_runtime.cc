// A stand-in for the WebView2 runtime DLL and Microsoft's loader: both entry points, which
// record how they were called and answer through the handler as the real ones do.
#include <cwchar>

#include "shell/win32/webview2/webview2_abi.h"

using namespace velto::shell::wv2;

namespace {

struct LastCall {
  int entry = 0;  // 1 loader, 2 runtime
  bool flag = false;
  int kind = -1;
  bool options_null = false;
  bool browser_folder_null = false;
  bool handler_answers_its_iid = false;
  wchar_t user_data[512] = {};
} last;

HRESULT answer(const wchar_t* user_data,
               ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  std::wcsncpy(last.user_data, user_data ? user_data : L"", 511);
  // The runtime asks the handler for its own interface before it calls it.
  void* asked = nullptr;
  last.handler_answers_its_iid =
      SUCCEEDED(handler->QueryInterface(
          ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler::iid, &asked)) &&
      asked == handler;
  if (asked) handler->Release();
  return handler->Invoke(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), nullptr);
}

}  // namespace

extern "C" {

__declspec(dllexport) HRESULT STDMETHODCALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR browser_folder, PCWSTR user_data, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  last = {};
  last.entry = 1;
  last.browser_folder_null = browser_folder == nullptr;
  last.options_null = options == nullptr;
  return answer(user_data, handler);
}

__declspec(dllexport) HRESULT STDMETHODCALLTYPE CreateWebViewEnvironmentWithOptionsInternal(
    bool flag, int kind, PCWSTR user_data, IUnknown* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  last = {};
  last.entry = 2;
  last.flag = flag;
  last.kind = kind;
  last.options_null = options == nullptr;
  return answer(user_data, handler);
}

__declspec(dllexport) const LastCall* fake_runtime_last_call() { return &last; }
}
