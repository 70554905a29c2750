#include <gtest/gtest.h>

#include <string>

#include "game/installer_hint.h"

namespace {

// Linux has no administrator to run as and no Program Files: the advice is about the folder.
TEST(InstallerHint, LinuxAdvisesOnTheFoldersOwnerAndPermissions) {
  const std::string hint(installer_hint());
  EXPECT_NE(hint.find("owner and permissions"), std::string::npos) << hint;
  EXPECT_EQ(hint.find("administrator"), std::string::npos) << hint;
  EXPECT_EQ(hint.find("Program Files"), std::string::npos) << hint;
}

}  // namespace
