/*
 * Tries the lookups on real temporary folders and the last-component functions on plain path
 * texts. The folder tests need a case-sensitive file system, since they make entries that differ
 * only in letter case and expect to tell them apart.
 */
#include "game/folder_case.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

TEST(ChildIgnoringCase, ExactFirstThenAnotherCaseThenAsAsked) {
  TempDir dir;
  fs::create_directories(dir / "Interface" / "Addons");
  fs::create_directories(dir / "wtf");
  // Begins with the wanted letters in "WTF" but is a longer name, so it must not match.
  fs::create_directories(dir / "WTF_backup");

  EXPECT_EQ(child_ignoring_case(dir.path(), "Interface"), dir / "Interface");
  EXPECT_EQ(child_ignoring_case(dir.path(), "WTF"), dir / "wtf");
  EXPECT_EQ(child_ignoring_case(dir.path(), "Cache"), dir / "Cache");
  EXPECT_EQ(child_ignoring_case(dir / "missing", "WTF"), dir / "missing" / "WTF");
  // The first two names are found in another letter case; the third doesn't exist and is appended
  // as asked.
  EXPECT_EQ(descend_ignoring_case(dir.path(), {"INTERFACE", "AddOns", "DadideviViradorozSync"}),
            dir / "Interface" / "Addons" / "DadideviViradorozSync");

  // Several forms: the exact one when it exists, else the first by name.
  fs::create_directories(dir / "Account");
  fs::create_directories(dir / "ACCOUNT");
  fs::create_directories(dir / "account");
  EXPECT_EQ(child_ignoring_case(dir.path(), "account"), dir / "account");
  EXPECT_EQ(child_ignoring_case(dir.path(), "aCCount"), dir / "ACCOUNT");
}

TEST(ChildIgnoringCase, MatchesLettersBeyondAscii) {
  TempDir dir;
  fs::create_directories(dir / "\xC3\x89QUIPE");  // ÉQUIPE
  // The two letters differ in their second byte, 89 against A9, so folding ASCII letters alone
  // would miss the folder.
  EXPECT_EQ(child_ignoring_case(dir.path(), "\xC3\xA9quipe"), dir / "\xC3\x89QUIPE");
}

TEST(LastComponent, NamedLastPartOrEmpty) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/games/World of Warcraft/_retail_", "_retail_"},
      {"/games/wow/", "wow"},
      {"/games/wow//.", "wow"},
      {"/games/..", ""},
      {"/", ""},
      {"", ""},
      {"wow", "wow"},
  };
  for (const auto& [path, name] : cases) {
    EXPECT_EQ(last_component(path), fs::path(name)) << path;
    EXPECT_EQ(last_component_text(path), name) << path;
  }
  EXPECT_EQ(last_component_text("/games/_\xFF_"), std::nullopt);
}

}  // namespace
