local Game = require("support.game")
local saved_file = require("support.saved_file")
local secret = Game.secret

local RARE = 6042
local MOB_A, MOB_B = 1520, 1535

local function count(t)
  local n = 0
  for _ in pairs(t or {}) do
    n = n + 1
  end
  return n
end

local function session(saved)
  local game = Game.new({ saved = saved })
  game.map = { id = 1429, name = "Elwynn Forest", x = 0.4, y = 0.6 }
  return game
end

local function enterDungeon(game)
  game.instance = { inside = true, kind = "party", name = "The Deadmines", id = 36 }
end

-- Each kind with a way to make the add-on store one new entry in it.
local triggers = {
  quests = function(g)
    g:fire("QUEST_ACCEPTED", 9001)
    return 9001
  end,
  turnins = function(g)
    g:fire("QUEST_TURNED_IN", 9001, 100, 5)
    return 9001
  end,
  rewards = function(g)
    g.questWindow = { id = 9001, rewards = { 777 } }
    g:fire("QUEST_COMPLETE")
    return 9001
  end,
  items = function(g)
    g.items[9001] = { name = "Ring", quality = 2, ilvl = 10, req = 5, slot = "INVTYPE_FINGER" }
    g.lootSlots = { { item = 9001 } }
    g:fire("LOOT_OPENED")
    return 9001
  end,
  loot = function(g)
    g.lootSlots = { { item = 9001, sources = { Game.creatureGuid(MOB_A), 1 } } }
    g:fire("LOOT_OPENED")
    return "9001:" .. MOB_A
  end,
  progress = function(g)
    enterDungeon(g)
    g.questLog = { { questID = 9001, level = 20, objectives = { 0 } } }
    g:fire("PLAYER_ENTERING_WORLD", false, false)
    g.questLog[1].objectives = { 1 }
    g:fire("QUEST_LOG_UPDATE")
    g:advance(1)
    return 9001
  end,
  rares = function(g)
    g.units.target = { name = "Mother Fang", level = 10, guid = Game.creatureGuid(RARE), classification = "rare" }
    g:fire("PLAYER_TARGET_CHANGED")
    return RARE .. ":8:12"
  end,
}

local caps = { quests = 400, turnins = 400, rewards = 300, items = 600, loot = 600, progress = 200, rares = 300 }

-- A saved variable whose kind holds n entries; the entry under "oldest" has
-- the smallest time, and one entry has no time at all when untimed is set.
local function filled(kind, n, oldestAt, untimed)
  local entries = {}
  for i = 1, n do
    entries[100000 + i] = { t = 1600000000 + ((i * 7919) % n) + 10 }
  end
  entries[100000 + oldestAt].t = 1600000001
  if untimed then
    entries[100000 + untimed].t = nil
  end
  return saved_file.serialize("DadideviViradorozSyncDB", { observations = { [kind] = entries } })
end

describe("caps", function()
  for kind, cap in pairs(caps) do
    it("keep " .. kind .. " at " .. cap .. " by evicting the entry with the smallest time", function()
      local game = session(filled(kind, cap, 17)):login()
      local key = triggers[kind](game)
      local entries = game:observations(kind)
      assert.same({}, game.errors)
      assert.equal(cap, count(entries))
      assert.is_nil(entries[100017])
      assert.equal(game:time(), entries[key].t)
    end)
  end

  it("count an entry without a time as the oldest", function()
    local game = session(filled("items", 600, 17, 400)):login()
    triggers.items(game)
    assert.is_nil(game:observations("items")[100400])
    assert.is_table(game:observations("items")[100017])
  end)

  it("do not evict below the cap", function()
    local game = session(filled("items", 599, 17)):login()
    triggers.items(game)
    assert.equal(600, count(game:observations("items")))
    assert.is_table(game:observations("items")[100017])
  end)

  it("bring a kind saved over its cap back down to the cap", function()
    local game = session(filled("rares", 305, 17)):login()
    triggers.rares(game)
    assert.equal(300, count(game:observations("rares")))
    assert.is_table(game:observations("rares")[RARE .. ":8:12"])
  end)
end)

describe("quests", function()
  it("are stored at acceptance with level, title, map and zone, and the first stays", function()
    local game = session()
    game.questLog = { { header = true, title = "Elwynn" }, { questID = 54, title = "Report to Goldshire", level = 5 } }
    game:login()
    game:advance(10):fire("QUEST_ACCEPTED", 2, 54)
    game:advance(10)
    game.questTitles[54] = "Changed"
    game.map = { id = 1, name = "Durotar" }
    game:fire("QUEST_ACCEPTED", 54)
    assert.same({ level = 5, title = "Report to Goldshire", map = 1429, zone = "Elwynn Forest", t = Game.START + 10 },
      game:observations("quests")[54])
    assert.equal("enUS", game:observations().locale)
  end)

  local forms = {
    { what = "the id alone", args = { 77 }, key = 77 },
    { what = "a log index and the id", args = { 3, 77 }, key = 77 },
    { what = "a hidden id after the log index", args = { 3, secret(77) }, key = nil },
    { what = "a hidden id alone", args = { secret(77) }, key = nil },
  }
  for _, case in ipairs(forms) do
    it("take the id from " .. case.what, function()
      local game = session():login()
      game:fire("QUEST_ACCEPTED", unpack(case.args))
      local stored = {}
      for k in pairs(game:observations("quests") or {}) do
        stored[#stored + 1] = k
      end
      assert.same(case.key and { case.key } or {}, stored)
    end)
  end

  -- The game's title comes from the quest id where the client can tell it,
  -- else from the quest log, whose title here differs to show which was read.
  local titles = {
    { what = "C_QuestLog.GetTitleForQuestID", remove = { "C_QuestLog.GetQuestInfo" }, title = "Report to Goldshire" },
    { what = "C_QuestLog.GetQuestInfo on a classic client", remove = { "C_QuestLog.GetTitleForQuestID" },
      title = "Report to Goldshire" },
    { what = "the quest log on a client with neither", title = "Report To Goldshire (log)",
      remove = { "C_QuestLog.GetTitleForQuestID", "C_QuestLog.GetQuestInfo" } },
    { what = "the quest log when the game has not loaded the quest", title = "Report To Goldshire (log)",
      unloaded = true },
  }
  for _, case in ipairs(titles) do
    it("take the title from " .. case.what, function()
      local game = session():remove(unpack(case.remove or {}))
      game.questLog = { { questID = 54, title = "Report To Goldshire (log)", level = 5 } }
      if not case.unloaded then
        game.questTitles[54] = "Report to Goldshire"
      else
        game.env.C_QuestLog.GetTitleForQuestID = function() end
        game.env.C_QuestLog.GetQuestInfo = function() end
      end
      game:login():fire("QUEST_ACCEPTED", 1, 54)
      assert.equal(case.title, game:observations("quests")[54].title)
      assert.same({}, game.swallowed)
    end)
  end

  it("have no map, zone or locale on a client without them", function()
    local game = session():remove("C_Map", "GetRealZoneText", "GetLocale"):login()
    game:fire("QUEST_ACCEPTED", 77)
    assert.same({ title = nil, t = Game.START }, game:observations("quests")[77])
    assert.is_nil(game:observations().locale)
  end)

  it("have the zone's name without a map on a client without the map functions", function()
    local game = session():remove("C_Map"):login()
    game:fire("QUEST_ACCEPTED", 77)
    assert.same({ zone = "Elwynn Forest", t = Game.START }, game:observations("quests")[77])
  end)
end)

describe("turn-ins", function()
  -- Each turn-in happens in a new session on the file the last one left,
  -- as when another character turns the same quest in later.
  local function turnIn(saved, level, questLevel, xp)
    local game = session(saved)
    game.player.level = level
    if questLevel then
      game.questLog = { { questID = 100, level = questLevel } }
    end
    game:login()
    game:fire("QUEST_TURNED_IN", 100, xp, 35)
    assert.same({}, game.errors)
    return game:logout(), game:observations("turnins")[100]
  end

  local sequences = {
    {
      what = "a full-XP turn-in displaces one that was not, never the reverse",
      steps = { { 30, 25, 100, 100 }, { 27, 25, 800, 800 }, { 20, 25, 900, 800 } },
    },
    {
      what = "a turn-in without a quest level never replaces and is replaced by a full-XP one",
      steps = { { 30, nil, 100, 100 }, { 20, nil, 200, 100 }, { 29, 25, 300, 300 }, { 20, 25, 400, 300 } },
    },
    {
      what = "a later turn-in that is not at full XP does not replace one that was",
      steps = { { 20, 25, 700, 700 }, { 40, 25, 50, 700 } },
    },
    {
      what = "the 4-level margin counts as full XP",
      steps = { { 30, 25, 100, 100 }, { 29, 25, 200, 200 } },
    },
  }
  for _, case in ipairs(sequences) do
    it("keep the right entry: " .. case.what, function()
      local saved, entry
      for _, step in ipairs(case.steps) do
        saved, entry = turnIn(saved, step[1], step[2], step[3])
        assert.equal(step[4], entry.xp)
      end
    end)
  end

  it("carry the level, the quest level and the dungeon", function()
    local game = session()
    game.questLog = { { questID = 100, level = 18 } }
    enterDungeon(game)
    game.player.level = 19
    game:login()
    game:fire("QUEST_TURNED_IN", 100, 1450, 2500)
    assert.same({ xp = 1450, money = 2500, lvl = 19, qlvl = 18, inst = 36, dungeon = "The Deadmines", t = Game.START },
      game:observations("turnins")[100])
  end)

  it("carry only the dungeon's name on a client without GetInstanceInfo, and no dungeon outside one", function()
    local game = session():remove("GetInstanceInfo")
    enterDungeon(game)
    game:login()
    game:fire("QUEST_TURNED_IN", 100, 1450, 2500)
    game.instance = { inside = false, kind = "none", name = "Eastern Kingdoms", id = 0 }
    game:fire("QUEST_TURNED_IN", 101, 900, 0)
    local turnins = game:observations("turnins")
    assert.same({ xp = 1450, money = 2500, lvl = 12, dungeon = "The Deadmines", t = Game.START }, turnins[100])
    assert.same({ xp = 900, money = 0, lvl = 12, t = Game.START }, turnins[101])
  end)

  it("are not stored without a quest id", function()
    local game = session():login()
    game:fire("QUEST_TURNED_IN", secret(100), 1, 1)
    assert.is_nil(game:observations("turnins"))
  end)
end)

describe("reward windows", function()
  it("store the fixed and choosable rewards in order and note each item", function()
    local game = session()
    game.items[11] = { name = "Boots", quality = 2, ilvl = 12, req = 7, slot = "INVTYPE_FEET" }
    game.questWindow = { id = 54, rewards = { 11, 12 }, choices = { 13, 14 } }
    game:login():fire("QUEST_COMPLETE")
    game.questWindow = { id = 54, rewards = { 99 } }
    game:fire("QUEST_COMPLETE")
    assert.same({ items = { 11, 12 }, choices = { 13, 14 }, t = Game.START }, game:observations("rewards")[54])
    assert.same({ q = 2, ilvl = 12, req = 7, slot = "INVTYPE_FEET", t = Game.START }, game:observations("items")[11])
    assert.is_nil(game:observations("items")[12])
  end)

  local nothing = {
    { what = "a quest without reward items", setup = function(g) g.questWindow = { id = 54 } end },
    { what = "no open quest (id 0)", setup = function(g) g.questWindow = { id = 0, rewards = { 11 } } end },
    { what = "a client without GetQuestItemLink", setup = function(g)
      g.questWindow = { id = 54, rewards = { 11 } }
      g:remove("GetQuestItemLink")
    end },
  }
  for _, case in ipairs(nothing) do
    it("store nothing for " .. case.what, function()
      local game = session()
      case.setup(game)
      game:login():fire("QUEST_COMPLETE")
      assert.is_nil(game:observations("rewards"))
    end)
  end
end)

describe("loot windows", function()
  it("store one entry per creature that dropped the item, with the dungeon", function()
    local game = session()
    enterDungeon(game)
    game.items[2589] = { name = "Linen Cloth", quality = 1, ilvl = 5, req = 0 }
    game.lootSlots = {
      { link = nil },
      { item = 2589, sources = { Game.creatureGuid(MOB_A), 2, Game.creatureGuid(MOB_B, "Vehicle"), 1 } },
    }
    game:login():fire("LOOT_OPENED")
    assert.same({
      ["2589:" .. MOB_A] = { item = 2589, npc = MOB_A, inst = 36, dungeon = "The Deadmines", t = Game.START },
      ["2589:" .. MOB_B] = { item = 2589, npc = MOB_B, inst = 36, dungeon = "The Deadmines", t = Game.START },
    }, game:observations("loot"))
    assert.same({ q = 1, ilvl = 5, req = 0, slot = "", t = Game.START }, game:observations("items")[2589])
  end)

  it("note the item but store no loot from a chest, a player or an unknown source", function()
    local game = session()
    game.items[2589] = { name = "Linen Cloth", quality = 1, ilvl = 5, req = 0 }
    game.lootSlots = { { item = 2589, sources = {
      "GameObject-0-4372-0-8-1617-00004A3D1C", 1, "Player-4372-0A1B2C3D", 1, secret(Game.creatureGuid(MOB_A)), 1,
    } } }
    game:login():fire("LOOT_OPENED")
    assert.is_nil(game:observations("loot"))
    assert.is_table(game:observations("items")[2589])
  end)

  it("store loot without a dungeon outside one, and without sources on an older client", function()
    local game = session()
    game.lootSlots = { { item = 2589, sources = { Game.creatureGuid(MOB_A), 1 } } }
    game:login():fire("LOOT_OPENED")
    assert.same({ item = 2589, npc = MOB_A, t = Game.START }, game:observations("loot")["2589:" .. MOB_A])
    local older = session():remove("GetLootSourceInfo")
    older.lootSlots = game.lootSlots
    older:login():fire("LOOT_OPENED")
    assert.is_nil(older:observations("loot"))
  end)
end)

describe("items", function()
  it("are noted at a later sighting when the game had not cached them yet", function()
    local game = session()
    game.items[4000] = { name = "Helm", quality = 3, ilvl = 20, req = 15, slot = "INVTYPE_HEAD", cached = false }
    game.lootSlots = { { item = 4000 } }
    game:login():fire("LOOT_OPENED")
    assert.is_nil(game:observations("items"))
    game.items[4000].cached = nil
    game:advance(60):fire("LOOT_OPENED")
    assert.same({ q = 3, ilvl = 20, req = 15, slot = "INVTYPE_HEAD", t = Game.START + 60 },
      game:observations("items")[4000])
  end)

  local readers = {
    { what = "C_Item.GetItemInfo, never the deprecated GetItemInfo beside it", setup = function(g)
      g:throw("GetItemInfo")
    end },
    { what = "GetItemInfo on a client without C_Item", setup = function(g) g:remove("C_Item") end },
  }
  for _, case in ipairs(readers) do
    it("are read through " .. case.what, function()
      local game = session()
      case.setup(game)
      game.items[4000] = { name = "Helm", quality = 3, ilvl = 20, req = 15, slot = "INVTYPE_HEAD" }
      game.lootSlots = { { item = 4000 } }
      game:login():fire("LOOT_OPENED")
      assert.same({ q = 3, ilvl = 20, req = 15, slot = "INVTYPE_HEAD", t = Game.START },
        game:observations("items")[4000])
      assert.same({}, game.swallowed)
    end)
  end

  it("read the id after the first \"item:\" of a link", function()
    local game = session()
    game.lootSlots = { { link = "|Hitem:|h|Hitem:555|h" }, { link = "|cff|Hitem:1234:0:0|h[X]|h|r" } }
    game.items[555] = { name = "A" }
    game.items[1234] = { name = "B" }
    game:login():fire("LOOT_OPENED")
    assert.is_nil(game:observations("items")[555])
    assert.is_table(game:observations("items")[1234])
  end)
end)

describe("rares", function()
  local function sight(game, x, y, unit)
    game.map.x, game.map.y = x, y
    unit = unit or "target"
    game.units[unit] = { name = "Mother Fang", level = 10, guid = Game.creatureGuid(RARE), classification = "rare" }
    if unit == "target" then
      game:fire("PLAYER_TARGET_CHANGED")
    else
      game:fire("NAME_PLATE_UNIT_ADDED", unit)
    end
  end

  it("get one entry per 5-unit spot, the first sighting in a spot winning", function()
    local game = session():login()
    sight(game, 0.123, 0.568)
    sight(game, 0.149, 0.599, "nameplate4")
    sight(game, 0.150, 0.560, "nameplate5")
    assert.same({
      [RARE .. ":2:11"] = { npc = RARE, name = "Mother Fang", level = 10, elite = false, map = 1429,
        zone = "Elwynn Forest", x = 12.3, y = 56.8, t = Game.START },
      [RARE .. ":3:11"] = { npc = RARE, name = "Mother Fang", level = 10, elite = false, map = 1429,
        zone = "Elwynn Forest", x = 15, y = 56, t = Game.START },
    }, game:observations("rares"))
  end)

  it("round the position to one decimal", function()
    local game = session():login()
    sight(game, 0.12345, 0.99999)
    local _, entry = next(game:observations("rares"))
    assert.same({ 12.3, 100 }, { entry.x, entry.y })
  end)

  it("use the spot ? without a position, and have no map at all without the map functions", function()
    local game = session():login()
    sight(game, nil, nil)
    local entry = game:observations("rares")[RARE .. ":?"]
    assert.same({ 1429, "Elwynn Forest" }, { entry.map, entry.zone })
    assert.is_nil(entry.x)
    assert.is_nil(entry.y)

    local older = session():remove("C_Map", "GetRealZoneText"):login()
    older.units.target = { name = "Mother Fang", guid = Game.creatureGuid(RARE), classification = "rareelite" }
    older:fire("PLAYER_TARGET_CHANGED")
    assert.same({ npc = RARE, name = "Mother Fang", elite = true, t = Game.START },
      older:observations("rares")[RARE .. ":?"])
  end)

  local ignored = {
    { what = "an elite that is not rare", unit = { classification = "elite", guid = Game.creatureGuid(RARE) } },
    { what = "a normal creature", unit = { classification = "normal", guid = Game.creatureGuid(RARE) } },
    { what = "a rare player", unit = { classification = "rare", guid = "Player-4372-0A1B2C3D" } },
    { what = "a rare with a hidden GUID", unit = { classification = "rare", guid = secret(Game.creatureGuid(RARE)) } },
    { what = "a unit that does not exist", unit = { exists = false, classification = "rare",
      guid = Game.creatureGuid(RARE) } },
  }
  for _, case in ipairs(ignored) do
    it("ignore " .. case.what, function()
      local game = session():login()
      game.units.target = case.unit
      game:fire("PLAYER_TARGET_CHANGED")
      game.units.target = nil
      game:fire("PLAYER_TARGET_CHANGED")
      assert.is_nil(game:observations("rares"))
      assert.same({}, game.errors)
    end)
  end
end)

describe("dungeon progress", function()
  local function dungeonSession()
    local game = session()
    enterDungeon(game)
    game.questLog = {
      { header = true, title = "The Deadmines" },
      { questID = 166, level = 22, objectives = { 0, 1 } },
      { questID = 167, level = 20, objectives = { 3 } },
    }
    return game:login()
  end

  it("notes quests whose objectives advanced inside a dungeon, one check for a burst of updates", function()
    local game = dungeonSession()
    local checks = 0
    local info = game.env.C_QuestLog.GetQuestObjectives
    game.env.C_QuestLog.GetQuestObjectives = function(...)
      checks = checks + 1
      return info(...)
    end
    game.questLog[2].objectives = { 1, 1 }
    game.questLog[4] = { questID = 168, level = 21, objectives = { 5 } }
    for _ = 1, 5 do
      game:fire("QUEST_LOG_UPDATE")
      game:advance(0.19)
    end
    game:advance(1)
    assert.equal(3, checks)
    assert.same({ [166] = { inst = 36, dungeon = "The Deadmines", t = Game.START + 1 } }, game:observations("progress"))
  end)

  it("moves the baseline on outside a dungeon without noting anything", function()
    local game = dungeonSession()
    game.instance = { inside = false, kind = "none", name = "Eastern Kingdoms", id = 0 }
    game.questLog[2].objectives = { 2, 1 }
    game:fire("QUEST_LOG_UPDATE")
    game:advance(1)
    assert.is_nil(game:observations("progress"))
    enterDungeon(game)
    game:fire("QUEST_LOG_UPDATE")
    game:advance(1)
    assert.is_nil(game:observations("progress"))
  end)

  it("does not count progress made across a loading screen", function()
    local game = dungeonSession()
    game.questLog[3].objectives = { 4 }
    game:fire("PLAYER_ENTERING_WORLD", false, false)
    game:fire("QUEST_LOG_UPDATE")
    game:advance(1)
    assert.is_nil(game:observations("progress"))
  end)

  -- Without C_QuestLog.GetQuestObjectives the counts come from the log's
  -- objective lines, whose wording differs between clients and languages.
  local lines = {
    { what = "a count after the objective", before = "Kobold Vermin slain: 2/10", after = "Kobold Vermin slain: 3/10",
      progress = true },
    { what = "a count before the objective", before = "2/10 Kobold Vermin slain", after = "3/10 Kobold Vermin slain",
      progress = true },
    { what = "the last of two counts", before = "Cage 1/2 opened: 0/1", after = "Cage 1/2 opened: 1/1",
      progress = true },
    { what = "an objective without a count, once finished", before = "Explore the mine", after = "Explore the mine",
      finished = true, progress = true },
    { what = "an unchanged count", before = "Kobold Vermin slain: 3/10", after = "Kobold Vermin slain: 3/10" },
  }
  for _, case in ipairs(lines) do
    it((case.progress and "counts" or "does not count") .. " objective lines with " .. case.what, function()
      local game = session():remove("C_QuestLog.GetQuestObjectives")
      enterDungeon(game)
      game.questLog = { { header = true, title = "The Deadmines" },
        { questID = 166, level = 22, objectives = { { line = case.before } } } }
      game:login()
      game.questLog[2].objectives = { { line = case.after, finished = case.finished } }
      game:fire("QUEST_LOG_UPDATE")
      game:advance(1)
      assert.same(case.progress and { [166] = { inst = 36, dungeon = "The Deadmines", t = Game.START + 1 } } or nil,
        game:observations("progress"))
      assert.same({}, game.swallowed)
    end)
  end

  it("needs C_Timer.After", function()
    local game = session():remove("C_Timer.After")
    enterDungeon(game)
    game.questLog = { { questID = 166, level = 22, objectives = { 0 } } }
    game:login()
    game.questLog[1].objectives = { 1 }
    game:fire("QUEST_LOG_UPDATE")
    assert.is_nil(game:observations("progress"))
  end)

  it("checks again after a check that failed", function()
    local game = dungeonSession()
    local objectives = game.env.C_QuestLog.GetQuestObjectives
    game:throw("C_QuestLog.GetQuestObjectives")
    game:fire("QUEST_LOG_UPDATE")
    game:advance(1)
    game.env.C_QuestLog.GetQuestObjectives = objectives
    game.questLog[3].objectives = { 4 }
    game:fire("QUEST_LOG_UPDATE")
    game:advance(1)
    assert.same({ [167] = { inst = 36, dungeon = "The Deadmines", t = Game.START + 2 } }, game:observations("progress"))
    assert.same({}, game.errors)
  end)
end)
