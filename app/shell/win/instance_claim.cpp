/*
 * Decides by a named mutex whether this start is the first copy or a later one, and carries a
 * later start's arguments and folder to the first. The first copy holds the mutex handle and a
 * message-only window; a later one finds that window by class name, sends it one WM_COPYDATA and
 * reads the answer. The callback runs on the thread that called claim, which must keep dispatching
 * messages.
 */
#include "shell/instance_claim.h"

#include <windows.h>
// after windows.h
#include <sddl.h>

#include <utility>

#include "base/json.h"
#include "base/windows_text_win.h"

namespace {

// Marks our own WM_COPYDATA among whatever else may arrive.
constexpr ULONG_PTR kSecondLaunchTag = 0x54444C31;  // "TDL1"
constexpr DWORD kFindWindowMs = 5000;
constexpr UINT kSendTimeoutMs = 10000;

std::wstring current_user_sid() {
  HANDLE token = nullptr;
  std::wstring result;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return result;
  // The first call only reports the size needed; a size left at 0 gives an empty result.
  DWORD size = 0;
  ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::string buffer(size, '\0');
  wchar_t* text = nullptr;
  if (size && ::GetTokenInformation(token, TokenUser, buffer.data(), size, &size) &&
      ::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text)) {
    result = text;
    ::LocalFree(text);
  }
  ::CloseHandle(token);
  return result;
}

}  // namespace

struct InstanceClaim::Parts {
  HANDLE mutex = nullptr;
  HWND window = nullptr;
  std::wstring class_name;
  LaterStart on_later_start;

  // The window goes before its class, because Windows refuses to unregister a class that still has
  // windows.
  ~Parts() {
    if (window) ::DestroyWindow(window);
    if (!class_name.empty()) ::UnregisterClassW(class_name.c_str(), ::GetModuleHandleW(nullptr));
    if (mutex) ::CloseHandle(mutex);
  }

  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_COPYDATA) {
      auto* parts = reinterpret_cast<Parts*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
      const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
      if (!parts || !data || data->dwData != kSecondLaunchTag || !data->lpData) return FALSE;
      // The sender's data is valid only while its message is handled, so it is copied into these
      // strings before the reply lets the sender go.
      std::vector<std::string> arguments;
      std::string cwd;
      if (!read_second_launch_message(
              std::string_view(static_cast<const char*>(data->lpData), data->cbData), arguments,
              cwd)) {
        return FALSE;
      }
      // Answer the later start at once; the handling runs after it, on this thread.
      ::ReplyMessage(TRUE);
      if (parts->on_later_start) parts->on_later_start(std::move(arguments), std::move(cwd));
      return TRUE;
    }
    return ::DefWindowProcW(window, message, wparam, lparam);
  }
};

InstanceClaim::InstanceClaim(std::unique_ptr<Parts> parts) : m_parts(std::move(parts)) {}
InstanceClaim::~InstanceClaim() = default;

// Gives up the name while the window lives on. The exchange leaves null behind, so the destructor
// does not close the handle twice.
void InstanceClaim::release() {
  if (HANDLE mutex = std::exchange(m_parts->mutex, nullptr)) ::CloseHandle(mutex);
}

std::unique_ptr<InstanceClaim> InstanceClaim::claim(const std::string& name,
                                                      const std::vector<std::string>& arguments,
                                                      const std::string& cwd,
                                                      LaterStart on_later_start,
                                                      HandOver& hand_over) {
  hand_over = HandOver::none;
  // The user's SID in the names keeps two users of one session (run as) apart; "Local\" keeps
  // them inside this session.
  const std::wstring base = wide_text(name) + L"." + current_user_sid();
  auto parts = std::make_unique<Parts>();
  // Nobody waits on or owns this mutex: its existence is the claim, and Windows drops the name
  // when the last handle closes.
  parts->mutex = ::CreateMutexW(nullptr, FALSE, (L"Local\\" + base + L".instance").c_str());
  // CreateMutexW succeeds for a new and an existing name alike; only the last error tells them
  // apart.
  const bool another_copy = parts->mutex && ::GetLastError() == ERROR_ALREADY_EXISTS;
  const std::wstring class_name = base + L".window";

  if (another_copy) {
    // Refused stands unless the running copy answers TRUE: no window within 5 seconds, a message
    // over the limit, a timeout or a FALSE answer all keep it.
    hand_over = HandOver::refused;
    // The running copy makes its window right after the mutex; give it a moment to appear.
    HWND running = nullptr;
    const ULONGLONG give_up = ::GetTickCount64() + kFindWindowMs;
    while (!(running = ::FindWindowExW(HWND_MESSAGE, nullptr, class_name.c_str(), nullptr)) &&
           ::GetTickCount64() < give_up) {
      ::Sleep(50);
    }
    if (running) {
      // Lets the running copy bring its window to the front, which this start may do.
      DWORD running_process = 0;
      ::GetWindowThreadProcessId(running, &running_process);
      ::AllowSetForegroundWindow(running_process);
      const std::string message = second_launch_message(arguments, cwd);
      COPYDATASTRUCT data{kSecondLaunchTag, static_cast<DWORD>(message.size()),
                          const_cast<char*>(message.data())};
      DWORD_PTR taken = FALSE;
      if (message.size() <= kMaxSecondLaunchMessage &&
          ::SendMessageTimeoutW(running, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data),
                                SMTO_ABORTIFHUNG, kSendTimeoutMs, &taken) &&
          taken) {
        hand_over = HandOver::taken;
      }
    }
    // Destroying parts closes this start's mutex handle, so it cannot keep the name alive after
    // the running copy ends.
    return nullptr;
  }

  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof(window_class);
  window_class.lpfnWndProc = Parts::procedure;
  window_class.hInstance = ::GetModuleHandleW(nullptr);
  window_class.lpszClassName = class_name.c_str();
  if (!::RegisterClassExW(&window_class)) return nullptr;
  parts->class_name = class_name;
  parts->on_later_start = std::move(on_later_start);
  parts->window = ::CreateWindowExW(0, class_name.c_str(), L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                    nullptr, window_class.hInstance, nullptr);
  if (!parts->window) return nullptr;
  ::SetWindowLongPtrW(parts->window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(parts.get()));
  // Moving the pointer leaves Parts at the same address, so the one stored in the window stays
  // valid.
  return std::unique_ptr<InstanceClaim>(new InstanceClaim(std::move(parts)));
}
