#include "game/addon_installer.h"

#include <gtest/gtest.h>

#include <chrono>

#include "base/path_text.h"
#include "game/installer_hint.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// The add-on as it stands in the repository, next to this test's source folder.
const fs::path kAddonSource = fs::path(__FILE__).parent_path() / ".." / ".." / "addon";

fs::path toc_of(const fs::path& game) {
  return game / "Interface" / "AddOns" / "DadideviViradorozSync" / "DadideviViradorozSync.toc";
}
fs::path lua_of(const fs::path& game) {
  return game / "Interface" / "AddOns" / "DadideviViradorozSync" / "DadideviViradorozSync.lua";
}

// Sets a file's last-write time well in the past, so any rewrite would show.
fs::file_time_type age(const fs::path& file) {
  const auto old = fs::last_write_time(file) - std::chrono::hours(24);
  fs::last_write_time(file, old);
  return old;
}

TEST(BuiltinAddon, IsTheRepositorysAddonByteForByte) {
  EXPECT_EQ(builtin_addon_toc(), read_test_file(kAddonSource / "DadideviViradorozSync.toc"));
  EXPECT_EQ(builtin_addon_lua(), read_test_file(kAddonSource / "DadideviViradorozSync.lua"));
  EXPECT_EQ(builtin_addon_version(), "1.3.1");
}

TEST(TocVersion, FirstExactVersionLineTrimmed) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"## Interface: 1\n## Version: 1.3.1\n", "1.3.1"},
      {"## Version:   1.3.1  \t\n", "1.3.1"},
      {"## Version: 1.3.1\r\n## Title: x\r\n", "1.3.1"},
      {"## Version:\t1.3.1\r", "1.3.1"},
      {"## Version: 2.0\n## Version: 3.0\n", "2.0"},
      {"## Version:\n", ""},
      {"## Version:", ""},
      {"## Version: \u00A01.3.1\u3000\n", "1.3.1"},
      {"  ## Version: 1.3.1\n", std::nullopt},
      {"##Version: 1.3.1\n", std::nullopt},
      {"## version: 1.3.1\n", std::nullopt},
      {"## Title: x\r## Version: 1.3.1", std::nullopt},  // a lone CR does not end a line
      {"", std::nullopt},
  };
  for (const auto& [text, version] : cases) EXPECT_EQ(toc_version(text), version) << text;
}

TEST(TocInterface, FirstInterfaceLineReadAndReplaced) {
  const std::vector<std::tuple<std::string, std::optional<std::string>, std::string>> cases = {
      {"## Interface: 16001\n## Version: 1\n", "16001", "## Interface: 120105\n## Version: 1\n"},
      {"## Title: x\r\n## Interface:  16001, 11508 \r\n## Interface: 2\r\n",
       "16001, 11508", "## Title: x\r\n## Interface: 120105\r\n## Interface: 2\r\n"},
      {"## Interface:", "", "## Interface: 120105"},
      {"  ## Interface: 16001\n", std::nullopt, "  ## Interface: 16001\n"},
      {"## Title: x\n", std::nullopt, "## Title: x\n"},
  };
  for (const auto& [toc, numbers, replaced] : cases) {
    EXPECT_EQ(toc_interface(toc), numbers) << toc;
    EXPECT_EQ(toc_with_interface(toc, 120105), replaced) << toc;
  }
}

TEST(InstallAddon, FreshFolderGetsBothFiles) {
  TempDir dir;
  const fs::path game = dir / "_retail_";
  fs::create_directories(game / "Interface");

  EXPECT_EQ(install_addon(game), std::nullopt);

  EXPECT_EQ(read_test_file(toc_of(game)), builtin_addon_toc());
  EXPECT_EQ(read_test_file(lua_of(game)), builtin_addon_lua());
  EXPECT_EQ(installed_addon_version(game), "1.3.1");
  // Nothing but the two files is left in the add-on folder.
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(toc_of(game).parent_path())) {
    ++entries;
  }
  EXPECT_EQ(entries, 2u);
}

TEST(InstallAddon, AnIntactAddonIsNotWrittenAgain) {
  TempDir dir;
  const fs::path game = dir.path();
  ASSERT_EQ(install_addon(game), std::nullopt);
  const auto toc_time = age(toc_of(game));
  const auto lua_time = age(lua_of(game));

  EXPECT_EQ(install_addon(game), std::nullopt);

  EXPECT_EQ(fs::last_write_time(toc_of(game)), toc_time);
  EXPECT_EQ(fs::last_write_time(lua_of(game)), lua_time);
}

// What a launcher's repair or an add-on manager's clean-up leaves of the current add-on: each is
// put back whole, and a file that is still right is not written again.
TEST(InstallAddon, AChangedOrMissingFileOfTheCurrentVersionIsPutBack) {
  const std::string edited_toc = std::string(builtin_addon_toc()) + "## X-Edited: yes\n";
  struct Case {
    const char* what;
    std::optional<std::string> toc;  // none: deleted
    std::optional<std::string> lua;
  };
  const Case cases[] = {
      {"code deleted", std::string(builtin_addon_toc()), std::nullopt},
      {"code edited", std::string(builtin_addon_toc()), "-- edited by hand\n"},
      {"code cut short", std::string(builtin_addon_toc()),
       std::string(builtin_addon_lua().substr(0, 100))},
      {"code with more after it", std::string(builtin_addon_toc()),
       std::string(builtin_addon_lua()) + "\n-- more"},
      {"toc edited", edited_toc, std::string(builtin_addon_lua())},
      {"toc deleted", std::nullopt, std::string(builtin_addon_lua())},
      {"both deleted", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const fs::path game = dir.path();
    ASSERT_EQ(install_addon(game), std::nullopt);
    const auto intact_time = [&](const std::optional<std::string>& kept, const fs::path& file,
                                 std::string_view builtin) {
      if (kept && *kept == builtin) return std::optional(age(file));
      if (kept) write_test_file(file, *kept);
      if (!kept) fs::remove(file);
      return std::optional<fs::file_time_type>();
    };
    const auto toc_time = intact_time(c.toc, toc_of(game), builtin_addon_toc());
    const auto lua_time = intact_time(c.lua, lua_of(game), builtin_addon_lua());

    EXPECT_EQ(install_addon(game), std::nullopt);

    EXPECT_EQ(read_test_file(toc_of(game)), builtin_addon_toc());
    EXPECT_EQ(read_test_file(lua_of(game)), builtin_addon_lua());
    if (toc_time) {
      EXPECT_EQ(fs::last_write_time(toc_of(game)), *toc_time);
    }
    if (lua_time) {
      EXPECT_EQ(fs::last_write_time(lua_of(game)), *lua_time);
    }
  }
}

TEST(InstallAddon, OtherVersionLinesRewriteOnlyTheFilesThatDiffer) {
  const std::vector<std::string> tocs = {
      "## Version: 1.2.0\n",     "  ## Version: 1.3.1\n",  "##Version: 1.3.1\n",
      "## Version:\n",           "## Title: no version\n",
      "\xFF## Version: 1.3.1\n",  // not UTF-8: unreadable, so not installed
  };
  for (const auto& toc : tocs) {
    SCOPED_TRACE(toc);
    TempDir dir;
    const fs::path game = dir.path();
    write_test_file(toc_of(game), toc);
    write_test_file(lua_of(game), builtin_addon_lua());
    const auto lua_time = age(lua_of(game));

    EXPECT_EQ(install_addon(game), std::nullopt);

    EXPECT_EQ(read_test_file(toc_of(game)), builtin_addon_toc());
    EXPECT_EQ(fs::last_write_time(lua_of(game)), lua_time);  // identical: left alone
    EXPECT_EQ(installed_addon_version(game), "1.3.1");
  }
}

TEST(InstallAddon, AnInterfaceLineForAnotherClientRewritesTheTocAlone) {
  TempDir dir;
  const fs::path game = dir / "World of Warcraft" / "_classic_era_";
  write_test_file(dir / "World of Warcraft" / ".build.info",
                  "Active!DEC:1|Version!STRING:0|Product!STRING:0\n1|1.15.8.63000|wow_classic_era\n");
  write_test_file(game / ".flavor.info", "Product Flavor!STRING:0\nwow_classic_era\n");
  // What earlier versions of the program wrote into every client.
  write_test_file(toc_of(game), toc_with_interface(builtin_addon_toc(), 16001));
  write_test_file(lua_of(game), builtin_addon_lua());
  const auto lua_time = age(lua_of(game));

  EXPECT_EQ(install_addon(game), std::nullopt);

  EXPECT_EQ(read_test_file(toc_of(game)), toc_with_interface(builtin_addon_toc(), 11508));
  EXPECT_EQ(read_test_file(toc_of(game)), addon_toc_for(game));
  EXPECT_EQ(fs::last_write_time(lua_of(game)), lua_time);
}

TEST(InstallAddon, OldLuaIsRewrittenWithTheToc) {
  TempDir dir;
  write_test_file(toc_of(dir.path()), "## Version: 1.2.0\n");
  write_test_file(lua_of(dir.path()), "-- 1.2.0 code\n");
  EXPECT_EQ(install_addon(dir.path()), std::nullopt);
  EXPECT_EQ(read_test_file(lua_of(dir.path())), builtin_addon_lua());
}

TEST(InstallAddon, FolderThatCannotBeCreatedGivesTheCreateMessage) {
  TempDir dir;
  const fs::path game = dir / "World of Warcraft";
  // A file where the Interface folder should be: no folder can be made below it, even for root.
  write_test_file(game / "Interface", "not a folder");
  fs::create_directories(game / "WTF");

  const auto message = install_addon(game);

  ASSERT_TRUE(message);
  const std::string prefix = "Couldn't create " +
                             path_text(game / "Interface" / "AddOns" / "DadideviViradorozSync") +
                             ": ";
  ASSERT_TRUE(message->starts_with(prefix)) << *message;
  const std::string description = message->substr(prefix.size());
  EXPECT_FALSE(description.empty());
  EXPECT_EQ(description.find(path_text(game)), std::string::npos) << "only the system's words";
  EXPECT_EQ(installed_addon_version(game), std::nullopt);
  EXPECT_EQ(installer_report(*message), *message + ". " + std::string(installer_hint()));
}

TEST(InstallAddon, TocWrittenButLuaFailingReportsTheLuaAndShowsTheNewVersion) {
  TempDir dir;
  const fs::path game = dir.path();
  // A non-empty folder where the .lua file belongs cannot be replaced by a file.
  write_test_file(lua_of(game) / "blocker", "x");
  write_test_file(toc_of(game), "## Version: 1.2.0\n");

  const auto message = install_addon(game);

  ASSERT_TRUE(message);
  EXPECT_TRUE(message->starts_with("Couldn't write " + path_text(lua_of(game)) + ": ")) << *message;
  EXPECT_EQ(read_test_file(toc_of(game)), builtin_addon_toc());
  EXPECT_EQ(installed_addon_version(game), "1.3.1");
  // Later passes try the missing code again, and say why until it can be written.
  EXPECT_EQ(install_addon(game), message);
  fs::remove_all(lua_of(game));
  EXPECT_EQ(install_addon(game), std::nullopt);
  EXPECT_EQ(read_test_file(lua_of(game)), builtin_addon_lua());
}

// A first install that fails halfway takes back the .toc it wrote: a .toc without its code would
// be taken for an installed add-on, by the game and by the next pass.
TEST(InstallAddon, AFailedFirstInstallLeavesNoTocBehindAndIsTriedAgain) {
  TempDir dir;
  const fs::path game = dir.path();
  write_test_file(lua_of(game) / "blocker", "x");

  const auto message = install_addon(game);

  ASSERT_TRUE(message);
  EXPECT_TRUE(message->starts_with("Couldn't write " + path_text(lua_of(game)) + ": ")) << *message;
  EXPECT_FALSE(fs::exists(toc_of(game)));
  EXPECT_EQ(installed_addon_version(game), std::nullopt);
  EXPECT_EQ(install_addon(game), message);

  fs::remove_all(lua_of(game));
  EXPECT_EQ(install_addon(game), std::nullopt);
  EXPECT_EQ(installed_addon_version(game), "1.3.1");
}

TEST(InstallAddon, UsesTheFoldersTheGameAlreadyHasInAnotherLetterCase) {
  TempDir dir;
  const fs::path game = dir.path();
  fs::create_directories(game / "interface" / "Addons" / "dadideviviradorozsync");
  write_test_file(
      game / "interface" / "Addons" / "dadideviviradorozsync" / "dadideviviradorozsync.toc",
      "## Version: 1.0\n");

  EXPECT_EQ(install_addon(game), std::nullopt);

  const fs::path existing = game / "interface" / "Addons" / "dadideviviradorozsync";
  EXPECT_EQ(read_test_file(existing / "dadideviviradorozsync.toc"), builtin_addon_toc());
  EXPECT_EQ(read_test_file(existing / "DadideviViradorozSync.lua"), builtin_addon_lua());
  EXPECT_FALSE(fs::exists(game / "Interface"));
  EXPECT_FALSE(fs::exists(existing / "DadideviViradorozSync.toc"));
  EXPECT_EQ(installed_addon_version(game), "1.3.1");
}

}  // namespace
