/*
 * Checks read_saved_variable() on the text of a generated saved file and on short Lua chunks
 * written in the tests. The accepted chunks show which entries count as characters, in what order
 * they come back and how missing fields are filled. The refused ones show which error each kind of
 * failure gives, including the instruction and memory bounds. Tests with hand-written chunks pass
 * small limits, while the generated file is read under the default ones.
 */
#include "saved_variable.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/temp_dir.h"

namespace {

// Small bounds keep the runaway cases quick; every ordinary case fits in them many times over.
constexpr LuaLimits kSmall{std::size_t{1} << 20, 1'000'000};

// Needs a lua5.1 program on the PATH. The text is returned by value, so it does not depend on the
// folder afterwards. A failed command is recorded with EXPECT because ASSERT cannot be used in a
// function that returns a value.
std::string real_saved_file(const TempDir& folder) {
  const auto out = folder / "DadideviViradorozSync.lua";
  const std::string command =
      std::string("lua5.1 '") + TD_SAVED_FILE_MAKER + "' '" + out.native() + "' --time=1700000000";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  return read_test_file(out);
}

TEST(SavedVariable, ReadsTheCharactersOfARealSavedFile) {
  TempDir folder;
  const auto characters = read_saved_variable(real_saved_file(folder));
  ASSERT_TRUE(characters) << characters.error();
  ASSERT_EQ(characters->size(), 2u);

  // The order is by key, so "Emberfall-Arin Vale" comes before "Emberfall-Mira Thorn" wherever the
  // file puts them.
  const Character& arin = (*characters)[0];
  EXPECT_EQ(arin.key, "Emberfall-Arin Vale");
  EXPECT_EQ(arin.name, "Arin Vale");
  EXPECT_EQ(arin.realm, "Emberfall");
  // The level is optional; comparing it with a plain number fails when it is absent, so no
  // separate check is needed.
  EXPECT_EQ(arin.level, 18);
  EXPECT_EQ(arin.class_token, "WARRIOR");
  ASSERT_EQ(arin.professions.size(), 2u);
  EXPECT_EQ(arin.professions[0].name, "Mining");
  EXPECT_EQ(arin.professions[0].line, 186);
  EXPECT_EQ(arin.professions[0].rank, 70);
  EXPECT_EQ(arin.professions[0].max, 150);
  EXPECT_EQ(arin.professions[1].name, "Cooking");
  EXPECT_EQ(arin.completed_quests, 15u);

  const Character& mira = (*characters)[1];
  EXPECT_EQ(mira.key, "Emberfall-Mira Thorn");
  EXPECT_EQ(mira.level, 34);
  EXPECT_EQ(mira.class_token, "MAGE");
  EXPECT_EQ(mira.completed_quests, 12u);
}

// An absent or nil variable, and a "characters" that is no table, are successful reads with an
// empty list, not errors.
TEST(SavedVariable, CountsOnlyCharacterTables) {
  struct Case {
    const char* lua;
    std::vector<std::string> keys;
  };
  const std::vector<Case> cases = {
      {"", {}},
      {"DadideviViradorozSyncDB = nil", {}},
      {"DadideviViradorozSyncDB = {}", {}},
      {"DadideviViradorozSyncDB = {characters = 5}", {}},
      {"DadideviViradorozSyncDB = {characters = {['R-B'] = {}, ['R-A'] = {}}}", {"R-A", "R-B"}},
      // Values that are not tables, and keys that are not texts, are not characters.
      {"DadideviViradorozSyncDB = {characters = {x = 5, [3] = {}, ['R-A'] = {level = 2}}}",
       {"R-A"}},
      // The chunk may do anything the language itself allows before it sets the variable.
      {"local t = {} for i = 1, 3 do t['R-' .. i] = {} end DadideviViradorozSyncDB = "
       "{characters = t}",
       {"R-1", "R-2", "R-3"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lua);
    const auto characters = read_saved_variable(c.lua, kSmall);
    ASSERT_TRUE(characters) << characters.error();
    std::vector<std::string> keys;
    for (const auto& character : *characters) keys.push_back(character.key);
    // Comparing the vectors checks the order too: 'R-B' is written first in its chunk but must
    // come back second.
    EXPECT_EQ(keys, c.keys);
  }
}

TEST(SavedVariable, FillsNamesAndProfessionsLikeTheSite) {
  const auto characters = read_saved_variable(
      "DadideviViradorozSyncDB = {characters = {"
      " ['R-Ann'] = {first = 'Ann', realm = 'R', completed = {3, 1, 2},"
      "   professions = {[2] = {name = 'B', rank = 2}, [1] = {line = 186, rank = 70, max = 75}}},"
      " ['Player-1-0A'] = {level = 7.5, class = 'ROGUE'}}}",
      kSmall);
  ASSERT_TRUE(characters) << characters.error();
  ASSERT_EQ(characters->size(), 2u);
  // 'Player-1-0A' is written last, yet comes first because "P" sorts before "R".
  const Character& guid = (*characters)[0];
  // It has neither a name nor a "first", so the key stands in; 'R-Ann' below has a "first", which
  // wins over its key.
  EXPECT_EQ(guid.name, "Player-1-0A");
  EXPECT_EQ(guid.level, 7.5);
  EXPECT_EQ(guid.class_token, "ROGUE");
  const Character& ann = (*characters)[1];
  EXPECT_EQ(ann.name, "Ann");
  EXPECT_EQ(ann.realm, "R");
  EXPECT_EQ(ann.level, std::nullopt);
  // The entries of "completed" are counted, not read: {3, 1, 2} gives 3 whatever numbers it holds.
  EXPECT_EQ(ann.completed_quests, 3u);
  ASSERT_EQ(ann.professions.size(), 2u);
  // Professions follow their numeric index, so [1] comes first although [2] is written before it.
  // Its missing name stays empty and the line number is kept.
  EXPECT_EQ(ann.professions[0].name, "");
  EXPECT_EQ(ann.professions[0].line, 186);
  EXPECT_EQ(ann.professions[1].name, "B");
  EXPECT_EQ(ann.professions[1].max, std::nullopt);
}

TEST(SavedVariable, RefusesWhatIsNotAPlainSavedFile) {
  struct Case {
    std::string lua;
    std::string error_start;
  };
  // The chunk starting with "\x1b" needs its length of 12 spelled out, or the string would end at
  // the first zero byte. The "DadideviViradorozSync.lua:1:" in the messages is the chunk name the
  // reader gives to Lua, plus the line. The string case fails because strings get their methods
  // from the string library, which is not opened.
  const std::vector<Case> cases = {
      {"DadideviViradorozSyncDB = {",
       "The saved file couldn't be read: DadideviViradorozSync.lua:1:"},
      {"DadideviViradorozSyncDB = 'text'", "DadideviViradorozSyncDB is not a table"},
      {std::string("\x1bLuaQ\0\1\4\b\4\b\0", 12), "The saved file is not Lua text"},
      // No library is there to call: not even the base functions or the string methods.
      {"print('hello')",
       "The saved file couldn't be read: DadideviViradorozSync.lua:1: attempt to "
       "call global 'print' (a nil value)"},
      {"os.execute('true')",
       "The saved file couldn't be read: DadideviViradorozSync.lua:1: attempt "
       "to index global 'os' (a nil value)"},
      {"local s = ('x'):rep(10)",
       "The saved file couldn't be read: DadideviViradorozSync.lua:1: "
       "attempt to index a string value"},
      {"while true do end", "The saved file takes too long to read"},
      {"local s = 'x' while true do s = s .. s end",
       "The saved file needs too much memory to read"},
      {"local t = {} for i = 1, 1e9 do t[i] = {} end",
       "The saved file needs too much memory to read"},
  };
  // Each runaway chunk must meet its own bound first. Doubling 'x' reaches 2^20 bytes, the whole 1
  // MiB, within 20 rounds, and the growing table also fills the memory long before 1,000,000
  // instructions. The empty loop allocates nothing, so the instruction bound ends it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lua);
    const auto characters = read_saved_variable(c.lua, kSmall);
    ASSERT_FALSE(characters);
    // Only the start is compared, which leaves the rest of Lua's own wording free.
    EXPECT_TRUE(characters.error().starts_with(c.error_start)) << characters.error();
  }
}

TEST(SavedVariable, SeesNoLibraryAtAll) {
  // Every name a chunk could use to reach outside is nil, so the character below is never made.
  const auto characters = read_saved_variable(
      "local outside = os or io or string or table or math or debug or coroutine or package or "
      "print or require or load or loadstring or dofile or loadfile or setmetatable or "
      "getmetatable or rawset or pcall or setfenv or getfenv or _G or newproxy or collectgarbage "
      "DadideviViradorozSyncDB = {characters = {leak = outside and {}}}",
      kSmall);
  ASSERT_TRUE(characters) << characters.error();
  // Setting "leak" to nil creates no entry, so the list must be empty; the check above rules out
  // that it is missing because the chunk failed.
  EXPECT_TRUE(characters->empty());
}

}  // namespace
