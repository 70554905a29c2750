#include "shell/win/ui_thread.h"

#include <windows.h>

#include <atomic>
#include <memory>

namespace {

constexpr UINT kRunMessage = WM_APP + 1;
constexpr const wchar_t* kClassName = L"TolmarinDezezavivUiThread";

std::atomic<HWND> g_window{nullptr};
std::atomic<DWORD> g_thread{0};

LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kRunMessage) {
    std::unique_ptr<std::function<void()>> work(reinterpret_cast<std::function<void()>*>(lparam));
    if (work && *work) (*work)();
    return 0;
  }
  return ::DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace

bool start_ui_thread() {
  if (g_window.load()) return g_thread.load() == ::GetCurrentThreadId();
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof(window_class);
  window_class.lpfnWndProc = procedure;
  window_class.hInstance = ::GetModuleHandleW(nullptr);
  window_class.lpszClassName = kClassName;
  ::RegisterClassExW(&window_class);
  HWND window = ::CreateWindowExW(0, kClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  window_class.hInstance, nullptr);
  if (!window) return false;
  g_thread = ::GetCurrentThreadId();
  g_window = window;
  return true;
}

bool on_ui_thread() { return g_window.load() && ::GetCurrentThreadId() == g_thread.load(); }

void run_on_ui(std::function<void()> work) {
  if (!work) return;
  if (!g_window.load()) return;
  if (on_ui_thread()) {
    work();
    return;
  }
  post_to_ui(std::move(work));
}

void post_to_ui(std::function<void()> work) {
  HWND window = g_window.load();
  if (!work || !window) return;
  auto* posted = new std::function<void()>(std::move(work));
  if (!::PostMessageW(window, kRunMessage, 0, reinterpret_cast<LPARAM>(posted))) delete posted;
}
