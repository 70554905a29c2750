// One copy per user: this test program is the running copy, and starts itself again as the later
// one (the disabled test below, run in the child only).
#include "shell/instance_claim.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>

#include "base/current_executable.h"
#include "base/windows_text_win.h"

namespace {

constexpr const char* kNameVariable = "TD_TEST_INSTANCE_NAME";
const std::vector<std::string> kLaterArguments = {"C:\\Program Files\\tolmarin-dezezaviv.exe",
                                                  "dadideviviradoroz://pair?code=AB+C%20D",
                                                  "--minimized", "caf\xC3\xA9 \"quoted\""};
constexpr const char* kLaterFolder = "C:\\Users\\R\xC3\xA9n";

std::string unique_name() {
  return "example.tolmarin.dezezaviv.test." + std::to_string(::GetCurrentProcessId());
}

// Starts this program as the later copy (`test`, one of the disabled tests below) and waits for
// it, running this thread's message loop meanwhile (the running copy's window lives on it). Its
// exit status, or -1.
int run_later_copy(const std::string& name, const wchar_t* test) {
  ::SetEnvironmentVariableW(wide_text(kNameVariable).c_str(), wide_text(name).c_str());
  std::wstring command_line = L"\"" + current_executable().wstring() +
                              L"\" --gtest_also_run_disabled_tests --gtest_filter=InstanceClaimWin." +
                              test;
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  const BOOL started = ::CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, FALSE, 0,
                                        nullptr, nullptr, &startup, &process);
  ::SetEnvironmentVariableW(wide_text(kNameVariable).c_str(), nullptr);
  if (!started) return -1;
  const ULONGLONG give_up = ::GetTickCount64() + 60'000;
  while (::GetTickCount64() < give_up) {
    const DWORD woke = ::MsgWaitForMultipleObjects(1, &process.hProcess, FALSE, 1000, QS_ALLINPUT);
    if (woke == WAIT_OBJECT_0) break;
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&message);
  }
  DWORD status = static_cast<DWORD>(-1);
  ::GetExitCodeProcess(process.hProcess, &status);
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  return static_cast<int>(status);
}

TEST(InstanceClaimWin, ALaterCopyHandsItsArgumentsAndFolderOverAndEndsWithZero) {
  const std::string name = unique_name();
  std::vector<std::vector<std::string>> received;
  std::vector<std::string> folders;
  HandOver hand_over = HandOver::taken;
  auto instance = InstanceClaim::claim(
      name, {"first"}, "C:\\",
      [&](std::vector<std::string> arguments, std::string cwd) {
        received.push_back(std::move(arguments));
        folders.push_back(std::move(cwd));
      },
      hand_over);
  ASSERT_TRUE(instance);
  EXPECT_EQ(hand_over, HandOver::none);

  EXPECT_EQ(run_later_copy(name, L"DISABLED_LaterCopyHandsOver"), 0);
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0], kLaterArguments);
  EXPECT_EQ(folders[0], kLaterFolder);
  // One too long to read is refused, and is nothing to the running copy.
  EXPECT_EQ(run_later_copy(name, L"DISABLED_LaterCopyWithTooMuchIsRefused"), 0);
  EXPECT_EQ(received.size(), 1u);

  // Once this copy lets go, the next start is the running copy itself.
  instance.reset();
  HandOver later = HandOver::taken;
  auto next = InstanceClaim::claim(name, {}, "", nullptr, later);
  EXPECT_TRUE(next);
  EXPECT_EQ(later, HandOver::none);
}

// These run only as children of the test above.
TEST(InstanceClaimWin, DISABLED_LaterCopyHandsOver) {
  const char* name = std::getenv(kNameVariable);
  ASSERT_TRUE(name && *name);
  HandOver hand_over = HandOver::none;
  bool called = false;
  auto instance = InstanceClaim::claim(
      name, kLaterArguments, kLaterFolder, [&](auto, auto) { called = true; }, hand_over);
  EXPECT_EQ(hand_over, HandOver::taken);
  EXPECT_FALSE(instance);
  EXPECT_FALSE(called);
}

TEST(InstanceClaimWin, DISABLED_LaterCopyWithTooMuchIsRefused) {
  const char* name = std::getenv(kNameVariable);
  ASSERT_TRUE(name && *name);
  HandOver hand_over = HandOver::none;
  const std::vector<std::string> too_much = {
      "dadideviviradoroz://pair?code=" + std::string(kMaxSecondLaunchMessage, 'A')};
  auto instance = InstanceClaim::claim(name, too_much, kLaterFolder, nullptr, hand_over);
  EXPECT_EQ(hand_over, HandOver::refused);
  EXPECT_FALSE(instance);
}

}  // namespace
