/*
 * Tests the Windows installer with a launch function that records or refuses instead of starting a
 * process, and a fake shell that records exits. Together they show the order that matters: check
 * the package, launch, and only then ask the program to end. The last two tests call the argument
 * builder and the real launch function directly.
 */
#include "updates/update_install_win.h"

#include <gtest/gtest.h>

#include "support/fake_shell.h"
#include "support/temp_dir.h"

namespace {

struct Launched {
  std::filesystem::path installer;
  std::filesystem::path install_folder;
  std::string bytes;
};

TEST(NsisInstall, WritesTheInstallerPrivatelyLaunchesItQuietlyAndEndsTheProgram) {
  TempDir dir;
  std::vector<Launched> launches;
  NsisInstaller installer(
      dir / "updates", dir / "Programs" / "Tolmarin Dezezaviv",
      [&](const std::filesystem::path& file,
          const std::filesystem::path& folder) -> std::expected<void, std::string> {
        // The bytes are read during the launch, which proves the file is complete under its new
        // name at that moment.
        launches.push_back({file, folder, read_test_file(file)});
        return {};
      });
  FakeShell shell;
  // The explicit length of 5 keeps the zero byte, which would otherwise end the string after three
  // bytes.
  const std::string package = std::string("MZ\x90\0\x03", 5) + "installer bytes";
  const auto folder = installer.download_folder();
  ASSERT_TRUE(folder) << folder.error();
  EXPECT_EQ(*folder, dir / "updates");
  // Written after download_folder has run, because that call creates the folder.
  write_test_file(*folder / ".download", package);
  const auto result = installer.install(*folder / ".download", shell);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(*result, AfterInstall::program_ending);
  ASSERT_EQ(launches.size(), 1u);
  EXPECT_EQ(launches[0].installer.parent_path(), dir / "updates");
  EXPECT_EQ(launches[0].installer.extension(), ".exe");
  EXPECT_EQ(launches[0].bytes, package);
  EXPECT_EQ(launches[0].install_folder, dir / "Programs" / "Tolmarin Dezezaviv");
  // Exactly one exit, with code 0.
  EXPECT_EQ(shell.exits(), std::vector<int>{0});
}

TEST(NsisInstall, RefusedPackagesAndFailedLaunchesLeaveTheProgramRunning) {
  TempDir dir;
  int launches = 0;
  FakeShell shell;
  NsisInstaller refusing(dir / "updates", dir / "app", [&](auto&, auto&) {
    ++launches;
    return std::expected<void, std::string>{};
  });
  write_test_file(dir / "elf", "\x7f"
                              "ELF not for Windows");
  // The package begins with 0x7f and "E" instead of "MZ", so install returns before the launch
  // function is reached.
  const auto not_a_program = refusing.install(dir / "elf", shell);
  ASSERT_FALSE(not_a_program);
  EXPECT_EQ(not_a_program.error(),
            "The update could not be installed: the package is not a Windows installer");
  EXPECT_EQ(launches, 0);

  // The package here passes the magic check, so the launch is the step that fails, and its message
  // has to come back without a second prefix.
  NsisInstaller failing(dir / "updates", dir / "app", [](auto&, auto&) {
    return std::expected<void, std::string>(std::unexpect, "The update could not be installed: no");
  });
  write_test_file(dir / "setup", "MZ...");
  const auto failed = failing.install(dir / "setup", shell);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "The update could not be installed: no");
  // Covers both installers, as they share this shell.
  EXPECT_TRUE(shell.exits().empty());
}

TEST(NsisInstall, QuietSwitchesWithTheFolderLastAndUnquoted) {
  // The folder name contains a space and still gets no quotes.
  EXPECT_EQ(quiet_installer_arguments(LR"(C:\Users\Ren\AppData\Local\Programs\Tolmarin Dezezaviv)"),
            LR"(/S /UPDATE /D=C:\Users\Ren\AppData\Local\Programs\Tolmarin Dezezaviv)");
}

TEST(NsisInstall, LaunchingAMissingInstallerFails) {
  TempDir dir;
  // Uses the real launch function, which fails because no file exists at that path.
  const auto launched = launch_quiet_installer(dir / "absent-setup.exe", dir.path());
  ASSERT_FALSE(launched);
  EXPECT_TRUE(launched.error().starts_with("The update could not be installed: "));
}

}  // namespace
