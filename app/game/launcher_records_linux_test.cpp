#include "game/launcher_records_linux.h"

#include <gtest/gtest.h>

#include <string>

#include "base/path_text.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Steam's record as it writes it today, as it wrote it before 2021, and broken or odd ones: the
// Steam folder itself always comes first, and only absolute paths are taken.
TEST(SteamLibraryFolders, EachFormOfTheRecord) {
  struct Case {
    const char* what;
    std::string vdf;  // empty: no file
    std::vector<fs::path> libraries;
  };
  const Case cases[] = {
      {"no record", "", {}},
      {"today's",
       "\"libraryfolders\"\n{\n\t\"0\"\n\t{\n\t\t\"path\"\t\t\"/home/deck/.local/share/Steam\"\n"
       "\t\t\"label\"\t\t\"\"\n\t\t\"apps\"\n\t\t{\n\t\t\t\"2357570\"\t\t\"1\"\n\t\t}\n\t}\n"
       "\t\"1\"\n\t{\n\t\t\"path\"\t\t\"/run/media/mmcblk0p1\"\n\t}\n}\n",
       {"/home/deck/.local/share/Steam", "/run/media/mmcblk0p1"}},
      {"before 2021",
       "\"LibraryFolders\"\n{\n\t\"TimeNextStatsReport\"\t\t\"1600000000\"\n"
       "\t\"ContentStatsID\"\t\t\"-123\"\n\t\"1\"\t\t\"/mnt/games/SteamLibrary\"\n}\n",
       {"/mnt/games/SteamLibrary"}},
      {"relative, empty and Windows paths",
       "\"libraryfolders\" { \"0\" { \"path\" \"games\" } \"1\" { \"path\" \"\" } "
       "\"2\" { \"path\" \"D:\\\\SteamLibrary\" } \"3\" { \"path\" { } } }",
       {}},
      {"not KeyValues", "\"libraryfolders\" { \"0\" { \"path\" \"/mnt/x\" ", {}},
      {"another record", "\"appstate\" { \"1\" \"/mnt/x\" }", {}},
      {"not UTF-8", "\"libraryfolders\" { \"1\" \"/mnt/\xff\" }", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const fs::path steam = dir / "Steam";
    fs::create_directories(steam / "steamapps");
    if (!c.vdf.empty()) write_test_file(steam / "steamapps" / "libraryfolders.vdf", c.vdf);
    std::vector<fs::path> expected{steam};
    expected.insert(expected.end(), c.libraries.begin(), c.libraries.end());
    EXPECT_EQ(steam_library_folders(steam), expected);
  }
}

TEST(HeroicPrefixes, TheDefaultsAndEveryGamesOwnPrefix) {
  TempDir dir;
  const fs::path heroic = dir / "heroic";
  const fs::path prefixes = dir / "Games" / "Heroic" / "Prefixes";
  fs::create_directories(prefixes / "default");
  fs::create_directories(prefixes / "World of Warcraft");
  write_test_file(heroic / "config.json", R"({"defaultSettings": {"winePrefix": ")" +
                                              path_text(prefixes / "default") +
                                              R"(", "defaultWinePrefix": ")" + path_text(prefixes) +
                                              R"("}, "version": "v0"})");
  write_test_file(heroic / "GamesConfig" / "bnet.json",
                  R"({"bnet": {"winePrefix": "/games/bnet", "wineVersion": {"type": "proton"}},)"
                  R"( "version": "v0", "explicit": true})");
  // Broken and odd ones give nothing and stop nothing.
  write_test_file(heroic / "GamesConfig" / "a-broken.json", R"({"x": {"winePrefix": )");
  write_test_file(heroic / "GamesConfig" / "b-odd.json",
                  R"({"x": {"winePrefix": 7}, "y": {"winePrefix": "relative"}, "z": []})");
  write_test_file(heroic / "GamesConfig" / "notes.txt", R"({"x": {"winePrefix": "/not/read"}})");

  const std::vector<fs::path> expected = {prefixes / "default", prefixes / "World of Warcraft",
                                          prefixes / "default", "/games/bnet"};
  EXPECT_EQ(heroic_prefixes(heroic), expected);
  EXPECT_TRUE(heroic_prefixes(dir / "missing").empty());
}

TEST(FaugusPrefixes, OnePerGameOfItsList) {
  const std::pair<std::string, std::vector<fs::path>> cases[] = {
      {R"([{"title": "Battle.net", "prefix": "/home/me/Faugus/battlenet", "path": "C:\\x.exe"},)"
       R"( {"title": "Other", "prefix": "/home/me/Faugus/other"}])",
       {"/home/me/Faugus/battlenet", "/home/me/Faugus/other"}},
      {R"([{"prefix": null}, 3, {"prefix": "~/Faugus/x"}, {"title": "no prefix"}])", {}},
      {R"({"prefix": "/not/a/list"})", {}},
      {R"([{"prefix": "/cut/short")", {}},
  };
  for (const auto& [json, expected] : cases) {
    TempDir dir;
    write_test_file(dir / "games.json", json);
    EXPECT_EQ(faugus_prefixes(dir / "games.json"), expected) << json;
  }
}

// Lutris's configurations as it writes them (PyYAML, block style, quoting only where needed),
// and broken or odd ones: only "game" > "prefix" of the top mapping counts.
TEST(LutrisPrefixes, ThePrefixOfEachGameConfiguration) {
  const std::pair<std::string, std::string> files[] = {
      {"battlenet-1700000000.yml",
       "game:\n  arch: win64\n  exe: /home/me/Games/battlenet/drive_c/Program Files "
       "(x86)/Battle.net/Battle.net Launcher.exe\n  prefix: /home/me/Games/battlenet\n"
       "system:\n  env:\n    DXVK_HUD: '0'\nwine:\n  version: lutris-GE-Proton8-26-x86_64\n"},
      {"quoted-1700000001.yml", "game:\n  prefix: '/mnt/big disk/wow: prefix'\nwine: {}\n"},
      {"flow-1700000002.yml", "{game: {prefix: \"/opt/wow\"}}\n"},
      {"deeper-1700000003.yml", "system:\n  game:\n    prefix: /not/this\ngame:\n  exe: x\n"},
      {"other-key-1700000004.yml", "game:\n  prefix_other: /not/this\n  args: [prefix, /x]\n"},
      {"relative-1700000005.yml", "game:\n  prefix: Games/wow\n"},
      {"list-1700000006.yml", "game:\n  prefix:\n  - /a\n  - /b\n"},
      {"broken-1700000007.yml", "game:\n  prefix: [unclosed\n"},
      {"alias-1700000008.yml", "a: &x /opt/alias\ngame:\n  prefix: *x\n"},
      {"not-yaml.txt", "game:\n  prefix: /not/read\n"},
  };
  TempDir dir;
  for (const auto& [name, text] : files) write_test_file(dir / "games" / name, text);

  const std::vector<fs::path> expected = {"/home/me/Games/battlenet", "/opt/wow",
                                          "/mnt/big disk/wow: prefix"};
  EXPECT_EQ(lutris_prefixes(dir / "games"), expected);
  EXPECT_TRUE(lutris_prefixes(dir / "missing").empty());
}

}  // namespace
