local Game = require("support.game")
local session = require("support.session")
local flavours = require("support.flavours")

-- An old 1.x client: the Classic Era interface without any C_QuestLog or
-- C_Item function, but with GetItemInfo. Quest objectives show only in the
-- log's objective lines there.
local function oldClient()
  local functions = { "GetItemInfo" }
  for _, path in ipairs(flavours.classic_era.functions) do
    if not (path:match("^C_QuestLog%.") or path:match("^C_Item%.")) then
      functions[#functions + 1] = path
    end
  end
  return {
    name = "an old 1.x client",
    functions = functions,
    events = flavours.classic_era.events,
    questAccepted = flavours.classic_era.questAccepted,
  }
end

local function without(t, key)
  local copy = {}
  for k, v in pairs(t) do
    if k ~= key then
      copy[k] = v
    end
  end
  return copy
end

-- The observations of a kind without their times, which only tell when the
-- session stored them.
local function kind(game, name)
  local entries = {}
  for key, entry in pairs(game:observations(name) or {}) do
    entries[key] = without(entry, "t")
  end
  return entries
end

local c = session.CHARACTERS.arin

local SLOTS = {
  { name = "Mining", line = 186, rank = 70, max = 150 },
  { name = "Cooking", line = 185, rank = 30, max = 75 },
}
local SKILL_LINES = {
  { name = "Mining", rank = 70, max = 150 },
  { name = "Cooking", rank = 30, max = 75 },
}

local COMPLETED = { 6, 7, 18, 33, 35, 40, 47, 54, 60, 62, 166, 176, 783, 3904, 5261 }

-- Classic Era's dump has GetProfessions but cannot say what it answers; that
-- client's own interface shows professions as skill lines, so there it
-- answers nothing and the skill lines must serve.
local CLIENTS = {
  { what = "retail", flavour = "retail" },
  { what = "progression Classic", flavour = "classic" },
  { what = "Classic Era", flavour = "classic_era", skillLinesOnly = true },
  { what = "an old 1.x client with neither C_QuestLog nor C_Item", flavour = oldClient(), skillLinesOnly = true,
    gone = { "C_QuestLog", "C_Item" } },
}

describe("a whole session", function()
  for _, client in ipairs(CLIENTS) do
    it("on " .. client.what .. " records every item of the saved layout, without a single error", function()
      local game = Game.new({ flavour = client.flavour })
      game:remove(unpack(client.gone or {}))
      session.prepare(game, "arin")
      if client.skillLinesOnly then
        game.professions = {}
      end
      session.play(game, c)
      game:logout()

      assert.same({}, game.errors)
      assert.same({}, game.swallowed)
      assert.same({
        name = "Arin Vale", first = "Arin", surname = "Vale", realm = "Emberfall",
        level = 18, xp = 350, xpMax = 14000, race = "Human", class = "WARRIOR", faction = "Alliance",
        professions = client.skillLinesOnly and SKILL_LINES or SLOTS,
        completed = COMPLETED,
      }, without(game:character("Emberfall-Arin Vale"), "updated"))
      assert.same({ [166] = { level = 18, title = "The Defias Brotherhood", map = 1436, zone = "Westfall" } },
        kind(game, "quests"))
      assert.same({ [166] = { xp = 1450, money = 2500, lvl = 17, qlvl = 18 } }, kind(game, "turnins"))
      assert.same({ [166] = { items = { 2041 }, choices = { 6087, 2042 } } }, kind(game, "rewards"))
      assert.same({
        [2041] = { q = 2, ilvl = 20, req = 15, slot = "INVTYPE_LEGS" },
        [2589] = { q = 1, ilvl = 10, req = 0, slot = "" },
      }, kind(game, "items"))
      assert.same({ ["2589:116"] = { item = 2589, npc = 116 } }, kind(game, "loot"))
      assert.same({ [214] = { inst = 36, dungeon = "The Deadmines" } }, kind(game, "progress"))
      assert.same({
        ["462:8:11"] = { npc = 462, name = "Vultros", level = 26, elite = true, map = 1436, zone = "Westfall",
          x = 42.1, y = 55.8 },
        ["462:9:11"] = { npc = 462, name = "Vultros", level = 26, elite = true, map = 1436, zone = "Westfall",
          x = 46.1, y = 55.8 },
      }, kind(game, "rares"))
    end)
  end
end)

describe("the flavour data", function()
  it("names every function the simulated client implements, unless it is deliberately extra", function()
    local named = {}
    for _, name in ipairs(flavours.NAMES) do
      for _, path in ipairs(flavours[name].functions) do
        named[path] = true
      end
    end
    local unnamed, misplaced = {}, {}
    for _, path in ipairs(Game.new():functionPaths()) do
      if not named[path] and not flavours.EXTRA[path] then
        unnamed[#unnamed + 1] = path
      elseif named[path] and flavours.EXTRA[path] then
        misplaced[#misplaced + 1] = path
      end
    end
    assert.same({}, unnamed)
    assert.same({}, misplaced)
  end)
end)
