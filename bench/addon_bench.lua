-- Measures what the add-on costs the game, in Lua 5.1, by running the real
-- add-on file in the simulated client (tests/addon/support):
--   * a snapshot with 20,000 completed quests (and 5,000, to show how it grows);
--   * 10,000 "NAME_PLATE_UNIT_ADDED" events: ordinary creatures, the same rare
--     again and again, and rares at ever new spots (an insert each);
--   * filling the items kind to its cap of 600 and then 10,000 more items,
--     each evicting the oldest.
-- CPU time comes from os.clock and includes the simulated game's own work
-- (copying the completed-quest list, building frames' event calls).
--
-- Usage: lua5.1 bench/addon_bench.lua
-- Prints one line per figure and exits non-zero when a figure is over its
-- budget below.

local here = (arg and arg[0] or ""):match("^(.*)/[^/]*$") or "."
package.path = here .. "/../tests/addon/?.lua;" .. package.path

local Game = require("support.game")

-- Budgets, generous enough for a slow machine: the game runs at 60 frames a
-- second, so a snapshot should fit in a few frames and a name plate in a
-- sliver of one.
local BUDGET = {
  snapshot = 0.100,    -- seconds for one snapshot with 20,000 completed quests
  nameplate = 50e-6,   -- seconds per NAME_PLATE_UNIT_ADDED event
  eviction = 500e-6,   -- seconds per insert into a full kind
}

local over = false

local function report(label, seconds, count, unit, budget)
  local each = seconds / count
  local line = string.format("%-58s %9.3f ms total  %10.2f us/%s", label, seconds * 1000, each * 1e6, unit)
  if budget then
    local ok = each <= budget
    over = over or not ok
    line = line .. string.format("  (budget %.0f us: %s)", budget * 1e6, ok and "ok" or "OVER")
  end
  print(line)
end

local function time(fn)
  collectgarbage("collect")
  local start = os.clock()
  fn()
  return os.clock() - start
end

-- A list of n distinct quest ids in a scrambled order, as the game may give it.
local function questIds(n)
  local ids = {}
  for i = 1, n do
    ids[i] = i * 3 + 7
  end
  local seed = 12345
  for i = n, 2, -1 do
    seed = (seed * 1103515245 + 12345) % 2147483648
    local j = seed % i + 1
    ids[i], ids[j] = ids[j], ids[i]
  end
  return ids
end

local function snapshotBench(n)
  local game = Game.new():remove("C_Timer.After")
  game.completed = questIds(n)
  game.professions[1] = { name = "Mining", rank = 70, max = 75, line = 186 }
  game:load()
  local rounds = 20
  local seconds = time(function()
    for _ = 1, rounds do
      game:fire("PLAYER_LOGOUT")
    end
  end)
  assert(#game.errors == 0 and #game.swallowed == 0, "the snapshot failed")
  assert(#game:character("Emberfall-Arin Vale").completed == n)
  return seconds, rounds
end

local function nameplateBench(kind)
  local game = Game.new()
  game.map = { id = 1429, name = "Elwynn Forest", x = 0.5, y = 0.5 }
  game:login()
  local units = {}
  for i = 1, 40 do
    units[i] = "nameplate" .. i
    game.units[units[i]] = {
      name = "Creature " .. i, level = 10, guid = Game.creatureGuid(1000 + i),
      classification = kind == "ordinary" and "normal" or "rare",
    }
  end
  local events = 10000
  local seconds = time(function()
    for i = 1, events do
      if kind == "new spots" then
        game.map.x = (i % 100) / 100
        game.map.y = math.floor(i / 100) / 100
      end
      game:fire("NAME_PLATE_UNIT_ADDED", units[i % 40 + 1])
    end
  end)
  assert(#game.errors == 0 and #game.swallowed == 0, "the name plate events failed")
  return seconds, events
end

local function evictionBench()
  local game = Game.new()
  game:login()
  local nextId = 0
  local function lootOne()
    nextId = nextId + 1
    game.items[nextId] = { name = "Item " .. nextId, quality = 1, ilvl = 5, req = 1 }
    game.lootSlots = { { item = nextId } }
    game:fire("LOOT_OPENED")
    game:advance(1)
  end
  local fill = time(function()
    for _ = 1, 600 do
      lootOne()
    end
  end)
  local inserts = 10000
  local seconds = time(function()
    for _ = 1, inserts do
      lootOne()
    end
  end)
  local n = 0
  for _ in pairs(game:observations("items")) do
    n = n + 1
  end
  assert(n == 600, "the items kind is not at its cap")
  assert(game:observations("items")[nextId - 600] == nil and game:observations("items")[nextId - 599] ~= nil,
    "the oldest items were not the ones evicted")
  assert(#game.errors == 0 and #game.swallowed == 0, "the inserts failed")
  return fill, seconds, inserts
end

print(string.format("add-on benchmark on %s", _VERSION))

local s5, r5 = snapshotBench(5000)
report("snapshot, 5,000 completed quests", s5, r5, "snapshot")
local s20, r20 = snapshotBench(20000)
report("snapshot, 20,000 completed quests", s20, r20, "snapshot", BUDGET.snapshot)

-- A rare at a new spot is an insert, with the eviction scan of a full kind.
for _, kind in ipairs({ "ordinary", "same rare", "new spots" }) do
  local seconds, events = nameplateBench(kind)
  report("10,000 NAME_PLATE_UNIT_ADDED, " .. kind, seconds, events, "event",
    kind == "new spots" and BUDGET.eviction or BUDGET.nameplate)
end

local fill, seconds, inserts = evictionBench()
report("filling items to its cap of 600 (loot windows)", fill, 600, "insert")
report("10,000 more items, each evicting the oldest", seconds, inserts, "insert", BUDGET.eviction)

if over then
  print("over budget")
  os.exit(1)
end
