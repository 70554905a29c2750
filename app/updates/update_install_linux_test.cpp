/*
 * Runs the Linux install against real files in a temporary folder, first through
 * replace_executable alone and then through a whole update check against the fake site. The
 * fixture writes an installed program with mode 0750 into its own bin folder, and each test puts
 * its package beside it as .download. Success is judged by the bytes, the mode and the folder's
 * full listing, which also shows whether a package was left behind. The last test needs neither
 * the site nor the fixture.
 */
#include "updates/update_install_linux.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/path_text.h"
#include "support/fake_clock.h"
#include "support/fake_shell.h"
#include "updates/update_check.h"
#include "updates/update_test_site.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> folder_listing(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  // Directory iteration has no fixed order, so the names are sorted before tests compare them.
  std::sort(names.begin(), names.end());
  return names;
}

mode_t mode_of(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0);
  return info.st_mode & 07777;
}

// Makes a folder unwritable for the duration of a test. Permission bits do not bind root, so
// as root the folder is made immutable instead (a flag even root's writes respect).
class ReadOnlyFolder {
 public:
  explicit ReadOnlyFolder(fs::path folder) : m_folder(std::move(folder)) {
    if (::geteuid() != 0) {
      // A failed change is recorded rather than raised, so that the test can skip itself through
      // active().
      m_active = ::chmod(m_folder.c_str(), 0555) == 0;
      return;
    }
    m_active = set_immutable(true);
    m_immutable = m_active;
  }
  ~ReadOnlyFolder() {
    // The flag has to go first, since an immutable folder refuses the chmod that follows.
    if (m_immutable) set_immutable(false);
    ::chmod(m_folder.c_str(), 0755);
  }
  bool active() const { return m_active; }

 private:
  bool set_immutable(bool on) {
    const int fd = ::open(m_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    // The present flags are read first so that setting or clearing one bit keeps the others.
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    // Skipped when the read failed, because flags would then be built from 0 and wipe the folder's
    // other attributes.
    done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    return done;
  }

  fs::path m_folder;
  bool m_active = false;
  // Set just on the root path, so the destructor clears the flag only where this object set it.
  bool m_immutable = false;
};

class ExecutableInstallTest : public UpdateSiteTest {
 protected:
  void SetUp() override {
    UpdateSiteTest::SetUp();
    m_install = m_folder / "bin";
    fs::create_directories(m_install);
    m_program = m_install / "tolmarin-dezezaviv";
    write_test_file(m_program, m_old);
    ::chmod(m_program.c_str(), 0750);
  }

  // A downloaded package beside the program, as the updater leaves it.
  fs::path downloaded(std::string_view bytes) {
    const auto file = m_install / ".download";
    write_test_file(file, bytes);
    return file;
  }

  fs::path m_install;
  fs::path m_program;
  // Initialised with the fixture object, so it already has its bytes when SetUp writes them to the
  // program file.
  const std::string m_old = pretend_program("installed 0.3.3");
};

TEST_F(ExecutableInstallTest, ReplacesTheProgramInOneStep) {
  // A program already running keeps its own file: the old bytes stay readable through it.
  const int running = ::open(m_program.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(running, 0);
  const std::string package = pretend_program("new 0.3.4");

  const auto replaced = replace_executable(m_program, downloaded(package));
  ASSERT_TRUE(replaced) << replaced.error();

  EXPECT_EQ(read_test_file(m_program), package);
  EXPECT_EQ(mode_of(m_program), 0750u);
  // The .download name is gone, which shows the package was moved rather than copied.
  EXPECT_EQ(folder_listing(m_install), std::vector<std::string>{"tolmarin-dezezaviv"});
  std::string old_bytes(m_old.size(), '\0');
  EXPECT_EQ(::pread(running, old_bytes.data(), old_bytes.size(), 0),
            static_cast<ssize_t>(m_old.size()));
  EXPECT_EQ(old_bytes, m_old);
  ::close(running);
}

TEST_F(ExecutableInstallTest, TheOwnerCanAlwaysRunTheNewProgram) {
  ::chmod(m_program.c_str(), 04644);
  // The starting mode 04644 has set-user-id and lacks owner execute, so one call covers both the
  // dropped and the added bits.
  ASSERT_TRUE(replace_executable(m_program, downloaded(pretend_program("new"))));
  // Owner rwx added; set-user-id never carried over.
  EXPECT_EQ(mode_of(m_program), 0744u);
}

TEST_F(ExecutableInstallTest, FailuresChangeNothing) {
  const std::string folder_text = path_text(m_install);
  // The package stays where it was downloaded; the updater removes it.
  const auto expect_unchanged = [&] {
    EXPECT_EQ(read_test_file(m_program), m_old);
    EXPECT_EQ(folder_listing(m_install),
              (std::vector<std::string>{".download", "tolmarin-dezezaviv"}));
  };

  // The first four bytes are "#!/b", so the package is refused before its mode or the program is
  // touched.
  auto result = replace_executable(m_program, downloaded("#!/bin/sh\necho not a program\n"));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "The update could not be installed in " + folder_text +
                                ": the package is not a Linux program");
  expect_unchanged();

  // This package passes the ELF check, so the error comes from stat on the absent target. The
  // folder is still named because it is taken from the path alone.
  result = replace_executable(m_install / "missing", downloaded(pretend_program("new")));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(),
            "The update could not be installed in " + folder_text + ": No such file or directory");
  expect_unchanged();

  {
    // Written before the folder is locked, so that only the replacement meets the read-only
    // folder.
    const auto package = downloaded(pretend_program("new"));
    // The enclosing block ends this object's life before the assertions, and a skip also runs its
    // destructor, so the folder is writable again either way.
    ReadOnlyFolder read_only(m_install);
    if (!read_only.active()) GTEST_SKIP() << "this file system cannot make a folder read-only";
    result = replace_executable(m_program, package);
  }
  ASSERT_FALSE(result);
  EXPECT_TRUE(
      result.error().starts_with("The update could not be installed in " + folder_text + ": "))
      << result.error();
  // The package's own mode can still be changed in a locked folder, so it is the rename that
  // fails: with the first text for plain permission bits, with the second for the immutable flag.
  EXPECT_TRUE(result.error().ends_with("Permission denied") ||
              result.error().ends_with("Operation not permitted"))
      << result.error();
  expect_unchanged();
}

// The whole path on Linux: a signed package replaces the program and the shell is asked to
// restart; a package whose signature fails never reaches the program's folder.
TEST_F(ExecutableInstallTest, UpdateCheckInstallsOnlyVerifiedPackages) {
  FakeShell shell;
  FakeClock clock;
  TaskRunner tasks;
  AppContext app{AppState{}, shell, *m_http, clock, tasks, m_folder / "config.json"};
  UpdateSetup setup;
  setup.updater = updater_settings({url("/latest.json")});
  setup.read_endpoint_override = [] { return std::nullopt; };
  setup.installer = std::make_shared<ExecutableInstaller>(m_program);

  const std::string package = pretend_program("new 0.3.4");
  std::string tampered = package;
  // Flips the lowest bit of the last byte, 0x10 to 0x11. The ELF magic stays intact, so the
  // signature is what has to catch the change.
  tampered.back() ^= 0x01;
  // The signature is made over the untouched package while the altered bytes are served.
  publish("0.3.4", tampered, signature_of(package));
  const auto refused = check_for_update(app, setup);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), kSignatureVerificationFailed);
  // Nothing of the download is left beside the program.
  EXPECT_EQ(read_test_file(m_program), m_old);
  EXPECT_EQ(folder_listing(m_install), std::vector<std::string>{"tolmarin-dezezaviv"});
  EXPECT_EQ(shell.restarts(), 0);

  // Replaces both routes on the site. This signature uses the legacy mode, whereas the refused one
  // used the prehashed default.
  publish("0.3.4", package, signature_of(package, MinisignMode::legacy));
  const auto installed = check_for_update(app, setup);
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(read_test_file(m_program), package);
  EXPECT_EQ(mode_of(m_program), 0750u);
  EXPECT_EQ(folder_listing(m_install), std::vector<std::string>{"tolmarin-dezezaviv"});
  EXPECT_EQ(shell.restarts(), 1);
  // Reads the flag back from the settings file on disk, not from the app's state in memory.
  EXPECT_FALSE(load_settings(app.settings_file).updating);
}

TEST(ExecutableInstaller, WithoutAKnownProgramFileNothingIsInstalled) {
  FakeShell shell;
  ExecutableInstaller installer{fs::path()};
  const auto folder = installer.download_folder();
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error(), "The running program's file could not be found");
  // The package path does not exist, so a different message would appear if the empty program path
  // were not checked first.
  const auto result = installer.install("/nonexistent/package", shell);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "The running program's file could not be found");
}

}  // namespace
