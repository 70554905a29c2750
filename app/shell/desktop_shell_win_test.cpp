// The opener hands only web addresses to the system; the real browser launch is not tested.
#include "shell/desktop_shell_win.h"

#include <gtest/gtest.h>

namespace {

TEST(OpenWebAddress, AnythingButHttpOrHttpsIsRefusedBeforeTheSystemSeesIt) {
  for (const char* refused :
       {"file:///C:/Windows/win.ini", "C:\\Windows\\notepad.exe", "notepad.exe",
        "javascript:alert(1)", "ms-settings:", "dadideviviradoroz://pair?code=A", "", "https//x"}) {
    const auto opened = open_web_address(refused);
    ASSERT_FALSE(opened) << refused;
    EXPECT_EQ(opened.error(), "Only web addresses can be opened") << refused;
  }
}

}  // namespace
