#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/path_text.h"
#include "game/game_dirs.h"
#include "game/wine_prefixes.h"
#include "support/hostile_files.h"
#include "support/protobuf_wire.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// A Wine prefix as winecfg leaves it: drive folders and the dosdevices links to them.
void make_prefix(const fs::path& prefix, std::initializer_list<std::pair<char, fs::path>> drives) {
  fs::create_directories(prefix / "dosdevices");
  for (const auto& [letter, target] : drives) {
    fs::create_directories(target.is_absolute() ? target : prefix / "dosdevices" / target);
    fs::create_directory_symlink(target, prefix / "dosdevices" / std::string{letter, ':'});
  }
}

std::vector<fs::path> paths_of(const std::vector<WinePrefix>& prefixes) {
  std::vector<fs::path> paths;
  for (const auto& prefix : prefixes) paths.push_back(prefix.path);
  return paths;
}

TEST(FindWinePrefixes, EveryKnownPlaceInOrderAndEachPrefixOnce) {
  TempDir dir;
  const fs::path home = dir / "home";
  const fs::path data = home / ".local" / "share";
  const fs::path config = home / ".config";
  make_prefix(home / ".wine", {{'c', "../drive_c"}});
  make_prefix(home / "Games" / "battlenet", {{'c', "../drive_c"}});
  make_prefix(home / "Games" / "another", {{'c', "../drive_c"}});
  fs::create_directories(home / "Games" / "native-game" / "bin");  // not a prefix
  write_test_file(data / "bottles" / "bottles" / "Gaming" / "system.reg", "WINE REGISTRY");
  make_prefix(data / "Steam" / "steamapps" / "compatdata" / "2000" / "pfx", {});
  make_prefix(data / "Steam" / "steamapps" / "compatdata" / "1000" / "pfx", {});
  fs::create_directories(data / "Steam" / "steamapps" / "compatdata" / "3000");  // no pfx
  // ~/.steam/steam links to the real Steam folder: its prefixes are listed once.
  fs::create_directories(home / ".steam");
  fs::create_directory_symlink(data / "Steam", home / ".steam" / "steam");
  // $WINEPREFIX names ~/.wine through a link: the same prefix, first form kept.
  fs::create_directory_symlink(home / ".wine", dir / "prefix-link");
  // A second Steam library on an SD card, and one that names the Steam folder itself again.
  const fs::path card = dir / "run" / "media" / "deck" / "SD";
  make_prefix(card / "steamapps" / "compatdata" / "4000" / "pfx", {});
  write_test_file(data / "Steam" / "steamapps" / "libraryfolders.vdf",
                  "\"libraryfolders\"\n{\n\t\"0\"\n\t{\n\t\t\"path\"\t\t\"" + path_text(data / "Steam") +
                      "\"\n\t}\n\t\"1\"\n\t{\n\t\t\"path\"\t\t\"" + path_text(card) + "\"\n\t}\n}\n");
  // Heroic: a Proton prefix of one game, and the default prefix.
  make_prefix(home / "Games" / "Heroic" / "Prefixes" / "default", {});
  make_prefix(dir / "elsewhere" / "wow-proton" / "pfx", {});
  write_test_file(config / "heroic" / "config.json",
                  R"({"defaultSettings": {"winePrefix": ")" +
                      path_text(home / "Games" / "Heroic" / "Prefixes" / "default") + R"("}})");
  write_test_file(config / "heroic" / "GamesConfig" / "wow.json",
                  R"({"wow": {"winePrefix": ")" + path_text(dir / "elsewhere" / "wow-proton") + R"("}})");
  // Faugus (Flatpak), PlayOnLinux and CrossOver.
  make_prefix(dir / "faugus-prefixes" / "battlenet", {});
  write_test_file(home / ".var/app/io.github.Faugus.faugus-launcher/data/faugus-launcher/games.json",
                  R"([{"title": "Battle.net", "prefix": ")" +
                      path_text(dir / "faugus-prefixes" / "battlenet") + R"("}])");
  make_prefix(home / ".PlayOnLinux" / "wineprefix" / "WoW", {});
  make_prefix(home / ".cxoffice" / "Battle.net", {});
  // Lutris (Flatpak) with its game's prefix on another disk.
  make_prefix(dir / "disk" / "battlenet", {});
  write_test_file(home / ".var/app/net.lutris.Lutris/data/lutris/games/battlenet-1700000000.yml",
                  "game:\n  prefix: " + path_text(dir / "disk" / "battlenet") + "\n");

  const WineEnvironment environment{home, dir / "prefix-link", data, config};
  const std::vector<WinePrefix> expected = {
      {dir / "prefix-link", "$WINEPREFIX"},
      {home / "Games" / "another", "~/Games (Lutris)"},
      {home / "Games" / "battlenet", "~/Games (Lutris)"},
      {dir / "disk" / "battlenet", "Lutris"},
      {data / "bottles" / "bottles" / "Gaming", "Bottles"},
      {home / ".steam" / "steam" / "steamapps" / "compatdata" / "1000" / "pfx", "Steam"},
      {home / ".steam" / "steam" / "steamapps" / "compatdata" / "2000" / "pfx", "Steam"},
      {card / "steamapps" / "compatdata" / "4000" / "pfx", "Steam library " + path_text(card)},
      {home / "Games" / "Heroic" / "Prefixes" / "default", "Heroic"},
      {dir / "elsewhere" / "wow-proton" / "pfx", "Heroic"},
      {dir / "faugus-prefixes" / "battlenet", "Faugus"},
      {home / ".PlayOnLinux" / "wineprefix" / "WoW", "PlayOnLinux"},
      {home / ".cxoffice" / "Battle.net", "CrossOver"},
  };
  EXPECT_EQ(find_wine_prefixes(environment), expected);

  EXPECT_TRUE(find_wine_prefixes(WineEnvironment{}).empty());
  EXPECT_EQ(paths_of(find_wine_prefixes(WineEnvironment{{}, home / ".wine", {}, {}})),
            std::vector<fs::path>{home / ".wine"});
}

// Records that point at a drive that is gone, at a link loop, at the root of the system or at a
// prefix found already: nothing is taken from them but real prefixes, each once.
TEST(FindWinePrefixes, LauncherRecordsPointingAnywhereGiveOnlyRealPrefixesOnce) {
  TempDir dir;
  const fs::path home = dir / "home";
  const fs::path config = home / ".config";
  const fs::path steam = home / ".local" / "share" / "Steam";
  make_prefix(home / ".wine", {{'c', "../drive_c"}});
  fs::create_directories(steam / "steamapps");
  fs::create_directory_symlink(dir / "loop-b", dir / "loop-a");
  fs::create_directory_symlink(dir / "loop-a", dir / "loop-b");
  std::string libraries = "\"libraryfolders\" {";
  int number = 0;
  for (const fs::path& library : {fs::path("/run/media/gone/SD"), dir / "loop-a", fs::path("/"), steam}) {
    libraries += " \"" + std::to_string(number++) + "\" { \"path\" \"" + path_text(library) + "\" }";
  }
  write_test_file(steam / "steamapps" / "libraryfolders.vdf", libraries + " }");
  write_test_file(config / "heroic" / "config.json",
                  R"({"defaultSettings": {"winePrefix": "/", "defaultWinePrefix": "/proc"}})");
  write_test_file(config / "faugus-launcher" / "games.json",
                  R"([{"prefix": ")" + path_text(home / ".wine") + R"("}, {"prefix": ")" +
                      path_text(dir / "loop-b") + R"("}])");

  const auto prefixes = find_wine_prefixes(WineEnvironment{home, std::nullopt, home / ".local" / "share", config});
  EXPECT_EQ(paths_of(prefixes), std::vector<fs::path>{home / ".wine"});
}

TEST(WindowsPathInPrefix, ThroughTheDriveLinkInTheFoldersOwnLetterCase) {
  TempDir dir;
  const fs::path prefix = dir / "pfx";
  const fs::path outside = dir / "outside";
  make_prefix(prefix, {{'c', "../drive_c"}, {'z', "/"}, {'e', outside}});
  const fs::path drive_c = fs::canonical(prefix / "drive_c");
  fs::create_directories(drive_c / "Program Files (x86)" / "World of Warcraft" / "_retail_");

  struct Case {
    std::string text;
    std::optional<fs::path> expected;
  };
  const std::vector<Case> cases = {
      {R"(C:\Program Files (x86)\World of Warcraft\_retail_)",
       drive_c / "Program Files (x86)" / "World of Warcraft" / "_retail_"},
      {R"(c:\PROGRAM FILES (X86)\world of warcraft\_RETAIL_)",
       drive_c / "Program Files (x86)" / "World of Warcraft" / "_retail_"},
      {R"(C:/Program Files (x86)/./Games/../World of Warcraft)",
       drive_c / "Program Files (x86)" / "World of Warcraft"},
      {R"(C:\..\..\Program Files (x86))", drive_c / "Program Files (x86)"},
      {R"(\\?\C:\Program Files (x86))", drive_c / "Program Files (x86)"},
      {R"(C:\Missing\World of Warcraft)", drive_c / "Missing" / "World of Warcraft"},
      {"C:", drive_c},
      {R"(E:\wow)", fs::canonical(outside) / "wow"},
      {R"(Z:\)", fs::path("/")},
      {R"(D:\Games)", std::nullopt},  // no such drive in the prefix
      {R"(\\server\share\wow)", std::nullopt},
      {R"(Program Files\wow)", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(windows_path_in_prefix(prefix, c.text), c.expected) << c.text;
}

TEST(WindowsPathInPrefix, WithoutItsDriveLinkCIsDriveC) {
  TempDir dir;
  const fs::path prefix = dir / "pfx";
  fs::create_directories(prefix / "dosdevices");
  fs::create_directories(prefix / "drive_c" / "Program Files (x86)" / "World of Warcraft");
  const fs::path drive_c = fs::canonical(prefix / "drive_c");
  EXPECT_EQ(windows_path_in_prefix(prefix, R"(C:\Program Files (x86)\World of Warcraft)"),
            drive_c / "Program Files (x86)" / "World of Warcraft");
  EXPECT_EQ(windows_path_in_prefix(prefix, R"(D:\Games)"), std::nullopt);
  // A link that leads nowhere is a drive that is gone, not drive_c.
  fs::create_directory_symlink(dir / "gone", prefix / "dosdevices" / "c:");
  EXPECT_EQ(windows_path_in_prefix(prefix, R"(C:\Program Files (x86))"), std::nullopt);
}

TEST(WineInstallRoots, RegistryAndDrivesOfAPrefixFindTheGame) {
  TempDir dir;
  const fs::path prefix = dir / "home" / ".wine";
  make_prefix(prefix, {{'c', "../drive_c"}, {'d', "../drive_d"}});
  const fs::path drive_c = fs::canonical(prefix / "drive_c");
  const fs::path drive_d = fs::canonical(prefix / "drive_d");
  const fs::path install = drive_c / "Program Files (x86)" / "World of Warcraft";
  fs::create_directories(install / "_retail_" / "Interface");
  fs::create_directories(install / "_classic_" / "WTF");
  fs::create_directories(drive_d / "Games" / "WoW Private" / "Interface");
  write_test_file(
      prefix / "system.reg",
      "WINE REGISTRY Version 2\n"
      ";; All keys relative to \\\\Machine\n\n#arch=win64\n\n"
      "[Software\\\\Wow6432Node\\\\Blizzard Entertainment\\\\World of Warcraft] 1\n"
      "#time=1d9c\n"
      "\"InstallPath\"=\"C:\\\\Program Files (x86)\\\\World of Warcraft\\\\_retail_\\\\\"\n");
  write_test_file(prefix / "user.reg",
                  "WINE REGISTRY Version 2\n"
                  ";; All keys relative to \\\\User\\\\S-1-5-21-0-0-0-1000\n\n"
                  "[Software\\\\Blizzard Entertainment\\\\World of Warcraft] 1\n"
                  "\"InstallPath\"=str(2):\"d:\\\\games\\\\wow private\"\n");

  const InstallRootSource source = wine_install_roots(prefix);

  EXPECT_EQ(source.install_paths,
            (std::vector<std::string>{R"(C:\Program Files (x86)\World of Warcraft\_retail_\)",
                                      R"(d:\games\wow private)"}));
  // C: and D: exist, five folders each; E: and F: do not.
  ASSERT_EQ(source.drive_candidates.size(), 10u);
  EXPECT_EQ(source.drive_candidates[0], install);
  EXPECT_EQ(source.drive_candidates[5], drive_d / "Program Files (x86)" / "World of Warcraft");

  // The registry's flavour folder and the drive candidate are one root; the user key's value
  // reaches the other drive in its real letter case.
  const auto dirs = find_game_dirs(std::nullopt, [&] { return std::vector{source}; });
  const std::vector<fs::path> expected = {install / "_classic_", install / "_retail_",
                                          drive_d / "Games" / "WoW Private"};
  EXPECT_EQ(dirs, expected);
}

// The registry is read again only when Wine has rewritten it: a game installed into a prefix
// while the program runs is found at the next look, and a registry that goes takes its values.
TEST(WineInstallRoots, ARegistryRewrittenBetweenTwoLooksIsReadAgain) {
  TempDir dir;
  const fs::path prefix = dir / "pfx";
  make_prefix(prefix, {{'c', "../drive_c"}});
  const auto registry = [](std::string_view install_path) {
    return fmt::format(
        "WINE REGISTRY Version 2\n\n[Software\\\\Blizzard Entertainment\\\\World of Warcraft] 1\n"
        "\"InstallPath\"=\"{}\"\n",
        install_path);
  };
  EXPECT_TRUE(wine_install_roots(prefix).install_paths.empty());

  write_test_file(prefix / "system.reg", registry(R"(C:\\Games\\WoW)"));
  EXPECT_EQ(wine_install_roots(prefix).install_paths, std::vector<std::string>{R"(C:\Games\WoW)"});
  EXPECT_EQ(wine_install_roots(prefix).install_paths, std::vector<std::string>{R"(C:\Games\WoW)"});

  // Wine writes the file anew; the same size at a later time is a change too.
  write_test_file(prefix / "system.reg", registry(R"(C:\\Games\\WoX)"));
  fs::last_write_time(prefix / "system.reg",
                      fs::last_write_time(prefix / "system.reg") + std::chrono::seconds(1));
  EXPECT_EQ(wine_install_roots(prefix).install_paths, std::vector<std::string>{R"(C:\Games\WoX)"});

  fs::remove(prefix / "system.reg");
  EXPECT_TRUE(wine_install_roots(prefix).install_paths.empty());
}

// Battle.net's records of its installs (its uninstall entry and its product database), and a
// drive beyond C: to F:, lead to the game.
TEST(WineInstallRoots, BattlenetsRecordAndEveryDriveOfThePrefixLeadToTheGame) {
  TempDir dir;
  const fs::path prefix = dir / "pfx";
  make_prefix(prefix, {{'c', "../drive_c"}, {'g', dir / "games-disk"}});
  const fs::path recorded = fs::canonical(prefix / "drive_c") / "Blizzard Games" / "WoW";
  fs::create_directories(recorded / "_classic_era_" / "Interface");
  fs::create_directories(dir / "games-disk" / "World of Warcraft" / "_retail_" / "Interface");
  const std::string install =
      protobuf_bytes_field(1, "wow_classic_era") + protobuf_bytes_field(2, "wow_classic_era") +
      protobuf_bytes_field(3, protobuf_bytes_field(1, "C:/Blizzard Games/WoW"));
  write_test_file(prefix / "drive_c" / "ProgramData" / "Battle.net" / "Agent" / "product.db",
                  protobuf_bytes_field(1, install));
  // The entry Battle.net makes to uninstall it, as Wine writes it.
  write_test_file(prefix / "system.reg",
                  "WINE REGISTRY Version 2\n\n"
                  "[Software\\\\Wow6432Node\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Uninstall"
                  "\\\\World of Warcraft Classic] 1700000000\n"
                  "\"DisplayName\"=\"World of Warcraft Classic\"\n"
                  "\"InstallLocation\"=\"C:\\\\Blizzard Games\\\\WoW\"\n");

  const InstallRootSource source = wine_install_roots(prefix);

  EXPECT_EQ(source.install_paths,
            (std::vector<std::string>{R"(C:\Blizzard Games\WoW)", "C:/Blizzard Games/WoW"}));
  ASSERT_EQ(source.drive_candidates.size(), 10u);  // C: and G:, five folders each
  const auto dirs = find_game_dirs(std::nullopt, [&] { return std::vector{source}; });
  const std::vector<fs::path> expected = {
      recorded / "_classic_era_",
      fs::canonical(dir / "games-disk") / "World of Warcraft" / "_retail_"};
  EXPECT_EQ(dirs, expected);
}

TEST(WineInstallRoots, PrefixWithoutRegistryFilesStillHasDrives) {
  TempDir dir;
  make_prefix(dir / "pfx", {{'c', "../drive_c"}});
  const InstallRootSource source = wine_install_roots(dir / "pfx");
  EXPECT_TRUE(source.install_paths.empty());
  EXPECT_EQ(source.drive_candidates.size(), 5u);
}

// A FIFO or a link to /dev/zero in place of a registry file: that file is not read (the pass
// neither waits for a writer nor reads without end), and the prefix's drives still find the game.
TEST(WineInstallRoots, HostileRegistryFilesAreSkippedAndTheDrivesStillCount) {
  TempDir dir;
  const fs::path home = dir / "home";
  make_prefix(home / ".wine", {{'c', "../drive_c"}});
  make_fifo(home / ".wine" / "system.reg");
  link_to_dev_zero(home / ".wine" / "user.reg");
  make_prefix(home / "Games" / "battlenet", {{'c', "../drive_c"}});
  link_to_dev_zero(home / "Games" / "battlenet" / "system.reg");
  make_fifo(home / "Games" / "battlenet" / "user.reg");
  const fs::path game = fs::canonical(home / ".wine" / "drive_c") / "World of Warcraft";
  fs::create_directories(game / "WTF");

  const auto prefixes = find_wine_prefixes(WineEnvironment{home, std::nullopt, {}, {}});
  ASSERT_EQ(prefixes.size(), 2u);
  std::vector<InstallRootSource> sources;
  for (const auto& prefix : prefixes) {
    sources.push_back(wine_install_roots(prefix.path));
    EXPECT_TRUE(sources.back().install_paths.empty()) << prefix.path;
  }
  EXPECT_EQ(find_game_dirs(std::nullopt, [&] { return sources; }), std::vector<fs::path>{game});
  EXPECT_TRUE(fs::is_fifo(home / ".wine" / "system.reg"));
}

}  // namespace
