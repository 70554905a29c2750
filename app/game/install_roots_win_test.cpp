// The game's registry keys as Windows (here: Wine) holds them, written with reg.exe exactly as an
// installer or a user would, then read back by discovery.
#include "game/install_roots_win.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <string>

#include "base/path_text.h"
#include "base/windows_text_win.h"
#include "game/game_dirs.h"
#include "support/temp_dir.h"

namespace {

constexpr std::string_view kKey = R"(SOFTWARE\Blizzard Entertainment\World of Warcraft)";

// Runs reg.exe with `arguments` and returns its exit status.
int run_reg(const std::wstring& arguments) {
  std::wstring command_line = L"reg.exe " + arguments;
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                        nullptr, nullptr, &startup, &process)) {
    return -1;
  }
  ::WaitForSingleObject(process.hProcess, 60'000);
  DWORD status = 1;
  ::GetExitCodeProcess(process.hProcess, &status);
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  return static_cast<int>(status);
}

// The three locations start empty and end empty, whatever a test wrote. ctest runs tests in
// parallel processes, and the keys are the machine's: a named mutex takes turns.
class RegistryRoots : public testing::Test {
 protected:
  void SetUp() override {
    m_turn = ::CreateMutexW(nullptr, FALSE, L"Local\\tolmarin-test-registry-roots");
    ASSERT_TRUE(m_turn);
    const DWORD waited = ::WaitForSingleObject(m_turn, 120'000);
    ASSERT_TRUE(waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED);
    clear();
  }
  void TearDown() override {
    clear();
    if (m_turn) {
      ::ReleaseMutex(m_turn);
      ::CloseHandle(m_turn);
    }
  }
  HANDLE m_turn = nullptr;
  static void clear() {
    run_reg(LR"(delete "HKLM\SOFTWARE\Blizzard Entertainment" /f /reg:32)");
    run_reg(LR"(delete "HKLM\SOFTWARE\Blizzard Entertainment" /f /reg:64)");
    run_reg(LR"(delete "HKCU\SOFTWARE\Blizzard Entertainment" /f)");
    run_reg(std::wstring(L"delete \"HKCU\\") + kUninstallEntry + L"\" /f");
  }
  static constexpr const wchar_t* kUninstallEntry =
      LR"(SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\World of Warcraft Public Test)";
  static std::wstring key(const wchar_t* hive) {
    return std::wstring(L"\"") + hive + L"\\" + wide_text(kKey) + L"\"";
  }
};

TEST_F(RegistryRoots, ValueTypesAreReadLiterallyAndMultiStringsJoined) {
  // The 32-bit view, written the way a 32-bit installer does; read through its WOW6432Node path.
  ASSERT_EQ(
      run_reg(L"add " + key(L"HKLM") +
              LR"( /v InstallPath /t REG_SZ /d "C:\Games\World of Warcraft\_alpha_\\" /f /reg:32)"),
      0);
  ASSERT_EQ(
      run_reg(
          L"add " + key(L"HKLM") +
          LR"( /v InstallPath /t REG_EXPAND_SZ /d "%ProgramFiles%\World of Warcraft" /f /reg:64)"),
      0);
  ASSERT_EQ(run_reg(L"add " + key(L"HKCU") +
                    LR"( /v InstallPath /t REG_MULTI_SZ /d "D:\One\0D:\Two" /f)"),
            0);

  EXPECT_EQ(read_registry_string(RegistryHive::local_machine,
                                 R"(SOFTWARE\WOW6432Node\Blizzard Entertainment\World of Warcraft)",
                                 "InstallPath"),
            R"(C:\Games\World of Warcraft\_alpha_\)");
  EXPECT_EQ(read_registry_string(RegistryHive::local_machine, kKey, "InstallPath"),
            R"(%ProgramFiles%\World of Warcraft)");
  EXPECT_EQ(read_registry_string(RegistryHive::current_user, kKey, "InstallPath"),
            "D:\\One\nD:\\Two");

  const auto sources = system_install_roots();
  ASSERT_EQ(sources.size(), 1u);
  EXPECT_EQ(sources[0].install_paths,
            (std::vector<std::string>{R"(C:\Games\World of Warcraft\_alpha_\)",
                                      R"(%ProgramFiles%\World of Warcraft)", "D:\\One\nD:\\Two"}));
  // Five folders on each fixed drive, by letter: C: first; no removable or network drive.
  std::string fixed;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    const wchar_t root[] = {static_cast<wchar_t>(letter), L':', L'\\', L'\0'};
    if (::GetDriveTypeW(root) == DRIVE_FIXED) fixed += letter;
  }
  ASSERT_EQ(sources[0].drive_candidates.size(), 5 * fixed.size()) << fixed;
  EXPECT_EQ(sources[0].drive_candidates.front(),
            std::filesystem::path(LR"(C:\Program Files (x86)\World of Warcraft)"));
  for (std::size_t drive = 0; drive < fixed.size(); ++drive) {
    EXPECT_EQ(sources[0].drive_candidates[5 * drive + 4],
              std::filesystem::path(std::string(1, fixed[drive]) + R"(:\Blizzard\World of Warcraft)"));
  }
}

// The entry the Battle.net app makes for an install it can remove: its folder is a recorded one.
TEST_F(RegistryRoots, AnUninstallEntryOfTheGameRecordsItsFolder) {
  const std::wstring entry = std::wstring(L"\"HKCU\\") + kUninstallEntry + L"\"";
  ASSERT_EQ(run_reg(L"add " + entry + LR"( /v DisplayName /t REG_SZ /d "World of Warcraft Public Test" /f)"), 0);
  ASSERT_EQ(run_reg(L"add " + entry + LR"( /v InstallLocation /t REG_SZ /d "E:\WoW PTR" /f)"), 0);

  const auto entries = read_registry_subkeys(
      RegistryHive::current_user, R"(SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall)");
  EXPECT_NE(std::find(entries.begin(), entries.end(), "World of Warcraft Public Test"), entries.end());
  EXPECT_EQ(system_install_roots()[0].install_paths, std::vector<std::string>{R"(E:\WoW PTR)"});
}

TEST_F(RegistryRoots, MissingKeysOtherTypesAndOtherNamesGiveNothing) {
  EXPECT_EQ(read_registry_string(RegistryHive::local_machine, kKey, "InstallPath"), std::nullopt);
  ASSERT_EQ(run_reg(L"add " + key(L"HKCU") + L" /v InstallPath /t REG_DWORD /d 7 /f"), 0);
  ASSERT_EQ(run_reg(L"add " + key(L"HKLM") + LR"( /v Path /t REG_SZ /d "C:\x" /f /reg:64)"), 0);
  EXPECT_EQ(read_registry_string(RegistryHive::current_user, kKey, "InstallPath"), std::nullopt);
  EXPECT_EQ(read_registry_string(RegistryHive::local_machine, kKey, "InstallPath"), std::nullopt);
  EXPECT_TRUE(system_install_roots()[0].install_paths.empty());
}

TEST_F(RegistryRoots, RegistryFlavourFolderAndItsInstallAreOneRoot) {
  TempDir dir;
  const auto install = dir / "World of Warcraft";
  std::filesystem::create_directories(install / "_alpha_" / "Interface");
  std::filesystem::create_directories(install / "_beta_" / "WTF");
  // The same install twice, in another letter case, with a trailing backslash and forward slashes.
  const std::string flavour = path_text(install / "_alpha_") + "\\";
  std::string upper = path_text(install);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::string slashed = path_text(install);
  for (char& c : slashed) c = c == '\\' ? '/' : c;
  ASSERT_EQ(run_reg(L"add " + key(L"HKLM") + L" /v InstallPath /t REG_SZ /d \"" +
                    wide_text(flavour) + L"\\\" /f /reg:32"),
            0);
  ASSERT_EQ(run_reg(L"add " + key(L"HKLM") + L" /v InstallPath /t REG_SZ /d \"" + wide_text(upper) +
                    L"\" /f /reg:64"),
            0);
  ASSERT_EQ(run_reg(L"add " + key(L"HKCU") + L" /v InstallPath /t REG_SZ /d \"" +
                    wide_text(slashed) + L"\" /f"),
            0);

  const auto dirs = find_game_dirs(std::nullopt);
  ASSERT_EQ(dirs.size(), 2u);
  EXPECT_EQ(dirs[0], install / "_alpha_");
  EXPECT_EQ(dirs[1], install / "_beta_");
}

}  // namespace
