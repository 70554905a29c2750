#include <gtest/gtest.h>

#include <string>

#include "game/installer_hint.h"

namespace {

TEST(InstallerHint, WindowsAdvisesAdministratorOrLeavingProgramFiles) {
  EXPECT_EQ(std::string(installer_hint()),
            "Try running Tolmarin Dezezaviv as administrator once, or move WoW out of Program "
            "Files.");
}

}  // namespace
