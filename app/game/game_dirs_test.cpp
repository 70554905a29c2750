/*
 * Checks discovery from single paths up to whole folder trees. The first tests cover trimming a
 * flavour folder to its install and telling a game folder from a near miss. The large table then
 * builds a tree for each case, feeds registry texts and drive folders through a made-up reader,
 * and compares the folders found, in order. It also checks whether the reader was called at all,
 * so a chosen root is shown to leave the system sources alone.
 */
#include "game/game_dirs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <random>

#include "base/path_text.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

TEST(NormaliseGameRoot, FlavourFolderBecomesItsInstall) {
  // Apart from the flavour folders with a parent, each path must come back unchanged. "/_alpha_"
  // does have one, the root, and so becomes "/".
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/g/World of Warcraft/_alpha_", "/g/World of Warcraft"},
      {"/g/World of Warcraft/_alpha_/", "/g/World of Warcraft"},
      {"/g/World of Warcraft/_classic_era_", "/g/World of Warcraft"},
      {"/g/World of Warcraft/_", "/g/World of Warcraft"},
      {"/g/World of Warcraft", "/g/World of Warcraft"},
      {"/g/_alpha", "/g/_alpha"},
      {"/g/alpha_", "/g/alpha_"},
      {"/g/_\xFF_", "/g/_\xFF_"},  // not valid text
      {"/_alpha_", "/"},
      {"_alpha_", "_alpha_"},  // no parent
      {"/", "/"},
      {"", ""},
  };
  for (const auto& [path, normalised] : cases) {
    EXPECT_EQ(normalise_game_root(path), fs::path(normalised)) << path;
  }
}

TEST(IsGameDir, InterfaceOrWtfFolderOrTheGamesProgram) {
  TempDir dir;
  fs::create_directories(dir / "a" / "Interface");
  fs::create_directories(dir / "b" / "WTF");
  // The name alone is not enough: a plain file called Interface doesn't count, so "c" passes
  // through its WTF folder and "d", with two files, fails.
  write_test_file(dir / "c" / "Interface", "file");
  fs::create_directories(dir / "c" / "WTF");
  write_test_file(dir / "d" / "Interface", "file");
  write_test_file(dir / "d" / "WTF", "file");
  fs::create_directories(dir / "e" / "wtf");  // Wine's game sees it as WTF
  fs::create_directories(dir / "f" / "Data");
  write_test_file(dir / "g" / "Wow.exe", "");  // installed, never started
  write_test_file(dir / "h" / "WOWCLASSIC.EXE", "");
  // Ends in ".exe" but begins with "Wor", not "Wow", so the launcher's folder is not taken for a
  // client.
  write_test_file(dir / "i" / "World of Warcraft Launcher.exe", "");
  fs::create_directories(dir / "j" / "Wow.exe");
  write_test_file(dir / "k" / "Wow.exe.txt", "");

  EXPECT_TRUE(is_game_dir(dir / "a"));
  EXPECT_TRUE(is_game_dir(dir / "b"));
  EXPECT_TRUE(is_game_dir(dir / "c"));
  EXPECT_FALSE(is_game_dir(dir / "d"));
  EXPECT_TRUE(is_game_dir(dir / "e"));
  EXPECT_FALSE(is_game_dir(dir / "f"));
  EXPECT_TRUE(is_game_dir(dir / "g"));
  EXPECT_TRUE(is_game_dir(dir / "h"));
  EXPECT_FALSE(is_game_dir(dir / "i"));
  EXPECT_FALSE(is_game_dir(dir / "j"));
  EXPECT_FALSE(is_game_dir(dir / "k"));
  EXPECT_FALSE(is_game_dir(dir / "missing"));
}

// A temporary folder whose path does not contain the preference word, unlike TempDir's.
class NeutralTempDir {
 public:
  // The random number keeps test processes apart, and the counter keeps folders apart within one
  // process. The path matters because the preference filter searches all of it: with the word in
  // the temporary folder's own name, every folder found would be preferred and the filter would
  // have nothing to drop.
  NeutralTempDir()
      : m_path(fs::temp_directory_path() / ("discovery-" + std::to_string(std::random_device()()) +
                                            "-" + std::to_string(++s_count))) {
    // Clears anything left under the same name, so a case starts from an empty folder.
    fs::remove_all(m_path);
    fs::create_directories(m_path);
  }
  ~NeutralTempDir() {
    // Takes the error instead of letting it throw, since an exception leaving a destructor would
    // end the whole test program.
    std::error_code ignored;
    fs::remove_all(m_path, ignored);
  }
  const fs::path& path() const { return m_path; }
  fs::path operator/(std::string_view name) const { return m_path / name; }

 private:
  static inline std::atomic<int> s_count = 0;
  fs::path m_path;
};

// One discovery case over a fixture tree. Paths in `folders` and `expected` are relative to the
// case's temporary folder; in registry texts, "C:" stands for that folder.
struct DiscoveryCase {
  const char* label;
  std::vector<std::string> folders;  // created, each with the folders named in it
  // When unset, discovery has to go through the reader, and the test checks that it does.
  std::optional<std::string> game_root;
  std::vector<std::string> registry;
  std::vector<std::string> drives;
  // Compared as a list, so the order counts as well as the folders.
  std::vector<std::string> expected;
};

TEST(FindGameDirs, Cases) {
  // Two cases show why the order of steps matters. A registry value ending in "\_alpha_\" loses
  // its backslash, becomes a local path and is cut to its install, which equals the drive
  // candidate; one root remains and both flavours are listed once. In the dropped-candidate case
  // "C:\wow" names no folder, so it must vanish before duplicates are compared, or the existing
  // "WOW" would be lost with it.
  const std::vector<DiscoveryCase> cases = {
      {"a chosen root that does not exist", {}, "missing", {"C:\\wow"}, {"wow"}, {}},
      {"a chosen root that is no game folder and has no flavours",
       {"wow/Data", "wow/_gamma_"},
       "wow",
       {},
       {},
       {}},
      {"flavour folders sorted by path",
       {"wow/_beta_/Interface", "wow/_alpha_/Interface", "wow/Data"},
       "wow",
       {},
       {},
       {"wow/_alpha_", "wow/_beta_"}},
      {"a root that is a game folder hides its flavours",
       {"wow/WTF", "wow/_alpha_/Interface"},
       "wow",
       {},
       {},
       {"wow"}},
      {"an empty flavour, a flavour file and near-misses are not listed",
       {"wow/_gamma_", "wow/_alpha_/WTF", "wow/_delta/Interface", "wow/delta_/Interface",
        "wow/x_y_/Interface"},
       "wow",
       {},
       {},
       {"wow/_alpha_"}},
      {"a chosen root is used exactly as given, without the registry or drives",
       {"chosen/_ptr_/Interface", "other/Interface"},
       "chosen/",
       {"C:\\other"},
       {"other"},
       {"chosen/_ptr_"}},
      {"a registry value naming a flavour folder, with a trailing backslash, merges with the "
       "drive candidate",
       {"Program Files (x86)/World of Warcraft/_alpha_/Interface",
        "Program Files (x86)/World of Warcraft/_beta_/WTF"},
       std::nullopt,
       {"C:\\Program Files (x86)\\World of Warcraft\\_alpha_\\"},
       {"Program Files (x86)/World of Warcraft"},
       {"Program Files (x86)/World of Warcraft/_alpha_",
        "Program Files (x86)/World of Warcraft/_beta_"}},
      {"letter-case duplicates collapse to the first form",
       {"games/wow/Interface", "Games/WoW/Interface"},
       std::nullopt,
       {"C:\\games\\wow/"},
       {"Games/WoW", "games/wow"},
       {"games/wow"}},
      {"a dropped candidate leaves no key behind",
       {"WOW/Interface"},
       std::nullopt,
       {"C:\\wow"},
       {"WOW"},
       {"WOW"}},
      {"missing candidates and files are dropped",
       {"real/_retail_/Interface", "file-root"},
       std::nullopt,
       {"C:\\nowhere", "C:\\file-root"},
       {"missing", "real"},
       {"real/_retail_"}},
      {"registry roots come before drive candidates, each listed once",
       {"d1/Interface", "r1/WTF", "r2/Interface"},
       std::nullopt,
       {"C:\\r1", "C:\\r2", "C:\\r1"},
       {"d1", "r2"},
       {"r1", "r2", "d1"}},
      {"folders containing \"tolmarin\" in any letter case are preferred",
       {"Games/World of Warcraft/_retail_/Interface", "TolMarin/World of Warcraft/WTF",
        "x/tolmarin-ptr/_ptr_/Interface"},
       std::nullopt,
       {"C:\\Games\\World of Warcraft"},
       {"TolMarin/World of Warcraft", "x/tolmarin-ptr"},
       {"TolMarin/World of Warcraft", "x/tolmarin-ptr/_ptr_"}},
      {"nothing found", {}, std::nullopt, {}, {"Program Files/World of Warcraft"}, {}},
  };

  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    NeutralTempDir dir;
    for (const auto& folder : c.folders) {
      // "file-root" stands for a plain file where a root might be.
      if (folder == "file-root") {
        write_test_file(dir / folder, "x");
      } else {
        fs::create_directories(dir / folder);
      }
    }

    // Set only inside the reader, so it tells after the search whether the reader was called.
    bool registry_read = false;
    const InstallRootsReader reader = [&] {
      registry_read = true;
      InstallRootSource source;
      source.install_paths = c.registry;
      // Stands in for the mapping from a Windows path to a local one: "C:\games\wow" becomes the
      // temporary folder followed by "/games/wow". A text without "C:" gives none and so adds no
      // candidate.
      source.local_path = [&](std::string_view text) -> std::optional<fs::path> {
        if (!text.starts_with("C:")) return std::nullopt;
        std::string rest(text.substr(2));
        // Backslashes are plain characters in a Linux name, so without this step the text would
        // name one odd entry instead of nested folders.
        std::replace(rest.begin(), rest.end(), '\\', '/');
        return fs::path(path_text(dir.path()) + rest);
      };
      for (const auto& drive : c.drives) source.drive_candidates.push_back(dir / drive);
      return std::vector<InstallRootSource>{source};
    };
    std::optional<std::string> game_root;
    // Joined as text, so the trailing slash in "chosen/" reaches find_game_dirs as given.
    if (c.game_root) game_root = path_text(dir / *c.game_root);

    std::vector<fs::path> expected;
    for (const auto& path : c.expected) expected.push_back(dir / path);
    EXPECT_EQ(find_game_dirs(game_root, reader), expected);
    // The reader must run exactly when no root was chosen, even if the chosen root leads to
    // nothing.
    EXPECT_EQ(registry_read, !c.game_root);
  }
}

TEST(FindGameDirs, MissingRootInTheSystemSourcesIsHarmless) {
  // A source whose local_path is absent contributes only its drive candidates.
  TempDir dir;
  fs::create_directories(dir / "wow" / "Interface");
  InstallRootSource source;
  source.install_paths = {"C:\\anything"};
  source.drive_candidates = {dir / "wow"};
  // One folder in the result shows that the registry text was skipped without dropping the rest of
  // its source.
  EXPECT_EQ(candidate_roots({source}), std::vector<fs::path>{dir / "wow"});
}

}  // namespace
