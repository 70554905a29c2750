#pragma once

// Reads the sync add-on's saved variable out of an uploaded saved file, the way the site does: the
// Lua text is run in a Lua 5.1 state of its own with no libraries at all, a bounded number of
// instructions and a bounded amount of memory, and only then is DadideviViradorozSyncDB looked at.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct Profession {
  std::string name;            // empty when the add-on saved only the skill line
  std::optional<double> line;  // skill line id
  std::optional<double> rank;
  std::optional<double> max;
};

struct Character {
  std::string key;    // the key under "characters" ("Realm-Name", or a GUID)
  std::string name;   // "name", else "first", else the key
  std::string realm;  // empty when absent
  std::optional<double> level;
  std::string class_token;  // "WARRIOR", "MAGE"...; empty when absent
  std::vector<Profession> professions;
  std::size_t completed_quests = 0;
};

struct LuaLimits {
  std::size_t memory_bytes = std::size_t{128} << 20;
  std::uint64_t instructions = 50'000'000;
};

// The characters saved in `lua_text`, in key order; an empty list when the text sets no
// DadideviViradorozSyncDB. Every failure is a message fit to send back as the "error" text: text
// that is not Lua source, a syntax or run-time error, the instruction or memory bound reached, or
// a DadideviViradorozSyncDB that is not a table. Text is kept as the file's bytes.
std::expected<std::vector<Character>, std::string> read_saved_variable(
    std::string_view lua_text, const LuaLimits& limits = {});
