#include "saved_variable.h"

#include <lua5.1/lauxlib.h>
#include <lua5.1/lua.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

namespace {

constexpr const char* kVariable = "DadideviViradorozSyncDB";
// How often the count hook runs; the bound is checked in steps of this many instructions.
constexpr int kHookEvery = 1000;

struct Budget {
  std::size_t memory_limit = 0;
  std::size_t memory_used = 0;
  std::uint64_t instruction_limit = 0;
  std::uint64_t instructions_run = 0;
  bool out_of_memory = false;
  bool out_of_instructions = false;
};

// Lua's only source of memory: it refuses to grow past the budget, and Lua turns the refusal
// into an ordinary "not enough memory" error inside the protected call.
void* bounded_alloc(void* data, void* block, std::size_t old_size, std::size_t new_size) {
  auto* budget = static_cast<Budget*>(data);
  const std::size_t old = block ? old_size : 0;
  if (new_size == 0) {
    std::free(block);
    budget->memory_used -= old;
    return nullptr;
  }
  if (new_size > old && budget->memory_used - old + new_size > budget->memory_limit) {
    budget->out_of_memory = true;
    return nullptr;
  }
  void* grown = std::realloc(block, new_size);
  if (!grown) {
    budget->out_of_memory = true;
    return nullptr;
  }
  budget->memory_used = budget->memory_used - old + new_size;
  return grown;
}

// Raising an error from the count hook ends the chunk inside its protected call. The hook holds
// no C++ object with a destructor, because the error leaves it by longjmp.
void count_hook(lua_State* state, lua_Debug*) {
  void* data = nullptr;
  lua_getallocf(state, &data);
  auto* budget = static_cast<Budget*>(data);
  budget->instructions_run += kHookEvery;
  if (budget->instructions_run > budget->instruction_limit) {
    budget->out_of_instructions = true;
    luaL_error(state, "instruction limit reached");
  }
}

// Everything below reads the state without allocating inside Lua: tables are walked with
// lua_next only and keys compared in place, so no Lua call here can raise an error outside a
// protected call.
std::optional<std::string_view> string_at(lua_State* state, int index) {
  if (lua_type(state, index) != LUA_TSTRING) return std::nullopt;
  std::size_t length = 0;
  const char* text = lua_tolstring(state, index, &length);
  return std::string_view(text, length);
}

std::optional<double> number_at(lua_State* state, int index) {
  if (lua_type(state, index) != LUA_TNUMBER) return std::nullopt;
  return lua_tonumber(state, index);
}

// Calls `visit` with the key at -2 and the value at -1 for every entry of the table at `table`
// (an absolute or pseudo index). `visit` must leave the stack as it found it.
template <typename Visit>
void for_each_entry(lua_State* state, int table, Visit visit) {
  lua_pushnil(state);
  while (lua_next(state, table) != 0) {
    visit();
    lua_pop(state, 1);
  }
}

Profession read_profession(lua_State* state, int table) {
  Profession profession;
  for_each_entry(state, table, [&] {
    const auto key = string_at(state, -2);
    if (!key) return;
    if (*key == "name") {
      if (const auto text = string_at(state, -1)) profession.name = *text;
    } else if (*key == "line") {
      profession.line = number_at(state, -1);
    } else if (*key == "rank") {
      profession.rank = number_at(state, -1);
    } else if (*key == "max") {
      profession.max = number_at(state, -1);
    }
  });
  return profession;
}

// The array part in index order: entries under numeric keys, sorted by key.
std::vector<Profession> read_professions(lua_State* state, int table) {
  std::map<double, Profession> by_index;
  for_each_entry(state, table, [&] {
    const auto index = number_at(state, -2);
    if (!index || lua_type(state, -1) != LUA_TTABLE) return;
    by_index[*index] = read_profession(state, lua_gettop(state));
  });
  std::vector<Profession> professions;
  for (auto& [index, profession] : by_index) professions.push_back(std::move(profession));
  return professions;
}

std::size_t count_entries(lua_State* state, int table) {
  std::size_t count = 0;
  for_each_entry(state, table, [&] { ++count; });
  return count;
}

Character read_character(lua_State* state, std::string key, int table) {
  Character character;
  character.key = std::move(key);
  std::string first;
  for_each_entry(state, table, [&] {
    const auto field = string_at(state, -2);
    if (!field) return;
    const int value = lua_gettop(state);
    if (*field == "name") {
      if (const auto text = string_at(state, value)) character.name = *text;
    } else if (*field == "first") {
      if (const auto text = string_at(state, value)) first = *text;
    } else if (*field == "realm") {
      if (const auto text = string_at(state, value)) character.realm = *text;
    } else if (*field == "level") {
      character.level = number_at(state, value);
    } else if (*field == "class") {
      if (const auto text = string_at(state, value)) character.class_token = *text;
    } else if (*field == "professions" && lua_type(state, value) == LUA_TTABLE) {
      character.professions = read_professions(state, value);
    } else if (*field == "completed" && lua_type(state, value) == LUA_TTABLE) {
      character.completed_quests = count_entries(state, value);
    }
  });
  if (character.name.empty()) character.name = first.empty() ? character.key : first;
  return character;
}

// Leaves the value of the global `name` on the stack (nil when absent).
void push_global(lua_State* state, std::string_view name) {
  lua_pushnil(state);
  const int slot = lua_gettop(state);
  for_each_entry(state, LUA_GLOBALSINDEX, [&] {
    if (string_at(state, -2) != name) return;
    lua_pushvalue(state, -1);
    lua_replace(state, slot);
  });
}

std::expected<std::vector<Character>, std::string> read_variable(lua_State* state) {
  push_global(state, kVariable);
  const int db = lua_gettop(state);
  if (lua_isnil(state, db)) return std::vector<Character>{};
  if (lua_type(state, db) != LUA_TTABLE) {
    return std::unexpected(std::string(kVariable) + " is not a table");
  }
  std::vector<Character> characters;
  for_each_entry(state, db, [&] {
    if (string_at(state, -2) != "characters" || lua_type(state, -1) != LUA_TTABLE) return;
    const int list = lua_gettop(state);
    for_each_entry(state, list, [&] {
      const auto key = string_at(state, -2);
      if (!key || lua_type(state, -1) != LUA_TTABLE) return;
      characters.push_back(read_character(state, std::string(*key), lua_gettop(state)));
    });
  });
  std::sort(characters.begin(), characters.end(),
            [](const Character& a, const Character& b) { return a.key < b.key; });
  return characters;
}

struct StateCloser {
  void operator()(lua_State* state) const { lua_close(state); }
};

}  // namespace

std::expected<std::vector<Character>, std::string> read_saved_variable(std::string_view lua_text,
                                                                       const LuaLimits& limits) {
  // A precompiled chunk can crash Lua 5.1's virtual machine, so only source text is run.
  if (!lua_text.empty() && lua_text.front() == LUA_SIGNATURE[0]) {
    return std::unexpected("The saved file is not Lua text");
  }
  Budget budget;
  budget.memory_limit = limits.memory_bytes;
  budget.instruction_limit = limits.instructions;
  // No library is opened: the chunk sees an empty global table and can only build values.
  std::unique_ptr<lua_State, StateCloser> state(lua_newstate(bounded_alloc, &budget));
  if (!state) return std::unexpected("The saved file needs too much memory to read");
  lua_State* lua = state.get();
  lua_sethook(lua, count_hook, LUA_MASKCOUNT, kHookEvery);

  int status = luaL_loadbuffer(lua, lua_text.data(), lua_text.size(), "=DadideviViradorozSync.lua");
  if (status == 0) status = lua_pcall(lua, 0, 0, 0);
  if (status != 0) {
    if (budget.out_of_instructions) return std::unexpected("The saved file takes too long to read");
    if (budget.out_of_memory)
      return std::unexpected("The saved file needs too much memory to read");
    const auto message = string_at(lua, -1);
    return std::unexpected("The saved file couldn't be read: " +
                           std::string(message ? *message : "unknown error"));
  }
  return read_variable(lua);
}
