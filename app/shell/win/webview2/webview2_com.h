#pragma once

// COM pieces the WebView2 window host needs and mingw-w64 lacks: handler objects made from
// functions (there is no WRL Callback), and taking ownership of a new reference. Include after
// <windows.h> and <WebView2.h>.

#include <wrl/client.h>

#include <atomic>
#include <functional>
#include <utility>

namespace webview2 {

using Microsoft::WRL::ComPtr;

// Owns a reference the caller was given (a new object, a COM function's result). Debian's mingw
// `ComPtr::Attach` adds a reference of its own, unlike Microsoft's, so neither Attach nor the
// constructor alone would do: take one and give the extra back.
template <typename Interface>
ComPtr<Interface> adopt(Interface* object) {
  ComPtr<Interface> owned(object);
  if (object) object->Release();
  return owned;
}

// Another interface of a WebView2 object, or null when its runtime is too old to have it.
template <typename Interface>
ComPtr<Interface> query(IUnknown* object, REFIID id) {
  ComPtr<Interface> result;
  if (FAILED(object->QueryInterface(id, reinterpret_cast<void**>(result.GetAddressOf())))) {
    result.Reset();
  }
  return result;
}

// The two argument types of a WebView2 handler interface's one method, Invoke.
template <typename Method>
struct InvokeArguments;
template <typename Interface, typename A, typename B>
struct InvokeArguments<HRESULT (STDMETHODCALLTYPE Interface::*)(A, B)> {
  using First = A;
  using Second = B;
};

// A WebView2 event or completion handler made from a function. It answers QueryInterface for
// its own interface, whose IID it is given (mingw's __uuidof does not know the SDK's
// interfaces), as well as for IUnknown. It holds no C++ state beyond the function, so whatever
// the function needs to outlive it is the function's own business.
template <typename Interface>
class Handler final : public Interface {
 public:
  using First = typename InvokeArguments<decltype(&Interface::Invoke)>::First;
  using Second = typename InvokeArguments<decltype(&Interface::Invoke)>::Second;
  using Function = std::function<HRESULT(First, Second)>;

  Handler(REFIID id, Function function) : m_id(id), m_function(std::move(function)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override {
    if (!out) return E_POINTER;
    if (IsEqualIID(id, IID_IUnknown) || IsEqualIID(id, m_id)) {
      *out = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++m_references; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --m_references;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE Invoke(First first, Second second) override {
    return m_function(first, second);
  }

 private:
  std::atomic<ULONG> m_references{1};
  const IID m_id;
  Function m_function;
};

// The handler, owned by the returned pointer alone: the callee takes its own reference, and the
// handler goes once the callee lets it go.
template <typename Interface, typename Function>
ComPtr<Interface> make_handler(REFIID id, Function function) {
  return adopt<Interface>(new Handler<Interface>(id, std::move(function)));
}

}  // namespace webview2
