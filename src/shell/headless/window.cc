/*
 * Implements headless windows and web views as handles that keep a weak reference to State and a
 * label, and they read and change the matching WindowRecord under the State mutex. Each window
 * operation appends its name to the view's operations list and fails once the window is closed.
 * Cookie queries are answered on the loop's thread, directly when already there and otherwise
 * through a posted task and a promise. Each query is recorded together with the thread that
 * answered it.
 */
#include <future>

#include <fmt/format.h>

#include "shell/headless/state.h"

namespace velto::shell::headless {
namespace {

class HeadlessWindow : public Window {
 public:
  HeadlessWindow(std::weak_ptr<State> state, std::string label)
      : state_(std::move(state)), label_(std::move(label)) {}

  const std::string& label() const override { return label_; }

  std::vector<std::string> webview_labels() const override {
    std::vector<std::string> labels;
    // Empty once the window is closed, since closing moves the web view out of the record.
    update([&](WindowRecord& record) {
      if (record.webview) labels.push_back(record.webview->label());
    });
    return labels;
  }

  Status show() override {
    return change("show", [](WindowView& view) {
      view.shown = true;
      view.hidden = false;
    });
  }
  Status unminimize() override {
    return change("unminimize", [](WindowView& view) { view.minimized = false; });
  }
  Status set_focus() override {
    return change("set_focus", [](WindowView& view) { view.focused = true; });
  }
  Status hide() override {
    return change("hide", [](WindowView& view) {
      view.shown = false;
      view.hidden = true;
      view.focused = false;
    });
  }

  void on_window_event(std::function<void(const WindowEvent&)> handler) override {
    // Replaces any earlier handler; the driver copies it out before calling it.
    update([&](WindowRecord& record) { record.handler = std::move(handler); });
  }

 private:
  // Runs `fn` on this window's record under the state lock; false when it is gone.
  template <class Fn>
  bool update(Fn&& fn) const {
    std::shared_ptr<State> state = state_.lock();
    if (!state) return false;
    std::lock_guard lock(state->mutex);
    auto found = state->windows.find(label_);
    if (found == state->windows.end()) return false;
    // The version is bumped after every fn, even one that changes nothing, such as a change on a
    // closed window.
    fn(found->second);
    state->touch_locked();
    return true;
  }

  template <class Fn>
  Status change(const char* operation, Fn&& fn) {
    // Also returned when State or the record is gone, because update then never runs the lambda.
    Status result = fail(fmt::format("window {} is closed", label_));
    update([&](WindowRecord& record) {
      if (record.view.closed) return;
      // Recorded only while the window is open, so the list of a closed window stops growing.
      record.view.operations.push_back(operation);
      fn(record.view);
      result = {};
    });
    return result;
  }

  std::weak_ptr<State> state_;
  const std::string label_;
};

class HeadlessWebView : public WebView {
 public:
  HeadlessWebView(std::weak_ptr<State> state, std::string label, WindowRef window)
      : state_(std::move(state)), label_(std::move(label)), window_(std::move(window)) {}

  const std::string& label() const override { return label_; }
  WindowRef window() const override { return window_; }

  Result<std::vector<Cookie>> cookies_for_url(const net::Url& url) override {
    std::shared_ptr<State> state = state_.lock();
    if (!state) return fail("event loop is gone");
    auto answer = [weak = state_, label = label_, href = url.href()] {
      std::shared_ptr<State> state = weak.lock();
      if (!state) return Result<std::vector<Cookie>>(fail("event loop is gone"));
      // The query is recorded even when an injected failure makes it fail.
      Status allowed = state->check(Op::CookieQuery);
      std::lock_guard lock(state->mutex);
      state->cookie_queries.push_back({label, href, std::this_thread::get_id()});
      state->touch_locked();
      if (!allowed) return Result<std::vector<Cookie>>(fail(allowed.error()));
      return Result<std::vector<Cookie>>(state->cookies);
    };
    // On the loop's thread the answer runs inline, because posting and then waiting there would
    // never return.
    if (state->loop.on_main_thread()) return answer();
    // Only the posted task owns the promise: a task dropped at loop end breaks it.
    auto promise = std::make_shared<std::promise<Result<std::vector<Cookie>>>>();
    auto future = promise->get_future();
    if (!state->loop.post(
            [answer, promise = std::move(promise)] { promise->set_value(answer()); })) {
      return fail("event loop is gone");
    }
    // Released before waiting, so this caller does not keep State alive while the loop ends.
    state.reset();
    try {
      return future.get();
    } catch (const std::future_error&) {
      return fail("event loop is gone");
    }
  }

 private:
  std::weak_ptr<State> state_;
  const std::string label_;
  const WindowRef window_;
};

}  // namespace

WindowRef make_window(const std::shared_ptr<State>& state, const std::string& label) {
  return std::make_shared<HeadlessWindow>(state, label);
}

WebViewRef make_webview(const std::shared_ptr<State>& state, const std::string& label,
                        WindowRef window) {
  return std::make_shared<HeadlessWebView>(state, label, std::move(window));
}

}  // namespace velto::shell::headless
