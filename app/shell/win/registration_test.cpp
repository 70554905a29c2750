// The per-user registrations read back from the registry: the link scheme and start-at-logon.
#include <gtest/gtest.h>

#include "shell/autostart.h"
#include "shell/scheme_registration.h"
#include "shell/win/user_registry.h"

namespace {

// The same path twice, wide for the calls and narrow for the expected text; change both together.
const std::filesystem::path kProgram =
    LR"(C:\Users\Ren\AppData\Local\Programs\Tolmarin Dezezaviv\tolmarin-dezezaviv.exe)";
constexpr const char* kProgramText =
    R"(C:\Users\Ren\AppData\Local\Programs\Tolmarin Dezezaviv\tolmarin-dezezaviv.exe)";

TEST(LinkSchemeRegistration, CurrentUserClassesKeyLaunchesTheProgramWithTheLink) {
  ASSERT_TRUE(register_link_scheme(kProgram));
  const std::string key = R"(Software\Classes\dadideviviradoroz)";
  EXPECT_EQ(read_user_string(key, ""), "URL:dadideviviradoroz protocol");
  EXPECT_EQ(read_user_string(key, "URL Protocol"), "");
  EXPECT_EQ(read_user_string(key + R"(\DefaultIcon)", ""), std::string(kProgramText) + ",0");
  // The quotes keep the path in one piece despite the space in its folder name, and Windows puts
  // the link in place of %1.
  EXPECT_EQ(read_user_string(key + R"(\shell\open\command)", ""),
            "\"" + std::string(kProgramText) + "\" \"%1\"");
  // Registering again (every start) replaces the values with the program's current place.
  ASSERT_TRUE(register_link_scheme(LR"(D:\Other\tolmarin-dezezaviv.exe)"));
  EXPECT_EQ(read_user_string(key + R"(\shell\open\command)", ""),
            R"("D:\Other\tolmarin-dezezaviv.exe" "%1")");
}

TEST(AutostartRegistration, RunValueStartsMinimizedAndCanBeTurnedOff) {
  // Clears any value an earlier run left behind, so the check for "off" starts from a known state.
  ASSERT_TRUE(disable_autostart());
  EXPECT_FALSE(autostart_enabled());
  ASSERT_TRUE(enable_autostart(kProgram));
  EXPECT_TRUE(autostart_enabled());
  // The value's name is spelled out here rather than taken from the shipped settings, so a changed
  // product name fails this test.
  EXPECT_EQ(
      read_user_string(R"(Software\Microsoft\Windows\CurrentVersion\Run)", "Tolmarin Dezezaviv"),
      "\"" + std::string(kProgramText) + "\" --minimized");
  ASSERT_TRUE(disable_autostart());
  EXPECT_FALSE(autostart_enabled());
  // Turning it off twice must succeed, so a missing value counts as done and not as an error.
  EXPECT_TRUE(disable_autostart());  // already off
}

}  // namespace
