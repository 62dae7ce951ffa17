#pragma once
// Small COM helpers for the web view: an owning interface pointer, callee-allocated strings,
// and the handler objects the runtime calls back.
#include <atomic>
#include <functional>
#include <string>
#include <utility>

#include <objbase.h>

#include "shell/win32/webview2/webview2_abi.h"

namespace velto::shell::wv2 {

template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(std::nullptr_t) {}
  // Takes over a reference the caller already owns (an out parameter's).
  static ComPtr adopt(T* raw) {
    ComPtr p;
    p.ptr_ = raw;
    return p;
  }
  // Adds a reference of its own (a pointer borrowed for a call).
  static ComPtr share(T* raw) {
    if (raw) raw->AddRef();
    return adopt(raw);
  }
  ComPtr(const ComPtr& other) : ptr_(other.ptr_) {
    if (ptr_) ptr_->AddRef();
  }
  ComPtr(ComPtr&& other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)) {}
  ComPtr& operator=(ComPtr other) noexcept {
    std::swap(ptr_, other.ptr_);
    return *this;
  }
  ~ComPtr() { reset(); }

  void reset() {
    if (T* old = std::exchange(ptr_, nullptr)) old->Release();
  }
  T* get() const { return ptr_; }
  T* operator->() const { return ptr_; }
  explicit operator bool() const { return ptr_ != nullptr; }
  // For an out parameter: drops what is held, then lends the slot.
  T** put() {
    reset();
    return &ptr_;
  }

  // The same object under another interface of ours, or null.
  template <class U>
  ComPtr<U> query() const {
    ComPtr<U> other;
    if (ptr_) ptr_->QueryInterface(U::iid, reinterpret_cast<void**>(other.put()));
    return other;
  }

 private:
  T* ptr_ = nullptr;
};

// A string the callee allocated; freed with CoTaskMemFree.
class CoString {
 public:
  CoString() = default;
  CoString(const CoString&) = delete;
  CoString& operator=(const CoString&) = delete;
  ~CoString() { CoTaskMemFree(text_); }
  LPWSTR* put() {
    CoTaskMemFree(text_);
    text_ = nullptr;
    return &text_;
  }
  std::wstring str() const { return text_ ? std::wstring(text_) : std::wstring(); }

 private:
  LPWSTR text_ = nullptr;
};

// Implements one handler interface (IUnknown plus Invoke) around a callable. The runtime asks
// handlers for their own IID, so QueryInterface answers it as well as IUnknown.
template <class Interface, class Invoke>
class Handler;

template <class Interface, class... A>
class Handler<Interface, HRESULT (STDMETHODCALLTYPE Interface::*)(A...)> final : public Interface {
 public:
  explicit Handler(std::function<HRESULT(A...)> f) : f_(std::move(f)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, Interface::iid)) {
      *out = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE Invoke(A... args) override { return f_(args...); }

 private:
  std::function<HRESULT(A...)> f_;
  std::atomic<ULONG> refs_{1};
};

// A handler whose Invoke calls `f`; the reference returned is the caller's.
template <class Interface, class F>
ComPtr<Interface> make_handler(F f) {
  using Impl = Handler<Interface, decltype(&Interface::Invoke)>;
  return ComPtr<Interface>::adopt(new Impl(std::move(f)));
}

}  // namespace velto::shell::wv2
