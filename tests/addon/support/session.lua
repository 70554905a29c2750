-- An ordinary play session in the simulated client, touching every event the
-- add-on listens to: login, a quest accepted and turned in with its reward
-- window, a level-up, a rare targeted and one seen on a name plate, combat
-- and loot, a dungeon run with quest progress, a profession trained, and
-- logout. Used by the robustness specs and to make real saved files.

local Game = require("support.game")

local M = {}

-- Two characters of one account on the Tolmarin server (first name and
-- surname), with their own quests, professions and level.
M.CHARACTERS = {
  arin = {
    player = {
      first = "Arin", surname = "Vale", realm = "Emberfall", guid = "Player-4372-0A1B2C3D",
      level = 17, xp = 6200, xpMax = 14000,
      className = "Warrior", class = "WARRIOR", raceName = "Human", race = "Human",
      faction = "Alliance", factionName = "Alliance",
    },
    professions = { [1] = { name = "Mining", rank = 70, max = 75, line = 186 },
      [5] = { name = "Cooking", rank = 30, max = 75, line = 185 } },
    trained = { slot = 1, max = 150 },
    completed = { 783, 7, 5261, 33, 18, 3904, 54, 6, 60, 47, 40, 35, 62, 176 },
    quest = { id = 166, title = "The Defias Brotherhood", level = 18, tag = 1 },
    dungeonQuest = { id = 214, title = "Red Silk Bandanas", level = 17 },
    map = { id = 1436, name = "Westfall" },
    dungeon = { name = "The Deadmines", id = 36 },
    rare = { npc = 462, name = "Vultros", level = 26 },
    loot = { item = 2589, name = "Linen Cloth", npc = 116 },
    reward = { items = { 2041 }, choices = { 6087, 2042 } },
  },
  mira = {
    player = {
      first = "Mira", surname = "Thorn", realm = "Emberfall", guid = "Player-4372-0A1B9F00",
      level = 33, xp = 41000, xpMax = 58000,
      className = "Mage", class = "MAGE", raceName = "Gnome", race = "Gnome",
      faction = "Alliance", factionName = "Alliance",
    },
    professions = { [1] = { name = "Tailoring", rank = 220, max = 225, line = 197 },
      [2] = { name = "Enchanting", rank = 180, max = 225, line = 333 } },
    trained = { slot = 2, max = 300 },
    completed = { 1, 2, 7, 33, 176, 1219, 1220, 1280, 1316, 9999, 1654 },
    quest = { id = 2040, title = "Underground Assault", level = 30, tag = 81 },
    dungeonQuest = { id = 2041, title = "Fall of Gnomeregan", level = 32 },
    map = { id = 1432, name = "Loch Modan" },
    dungeon = { name = "Gnomeregan", id = 90 },
    rare = { npc = 1425, name = "Kubb", level = 24 },
    loot = { item = 4306, name = "Silk Cloth", npc = 6206 },
    reward = { items = { 9490 }, choices = {} },
  },
}

local function copy(t)
  if type(t) ~= "table" then
    return t
  end
  local c = {}
  for k, v in pairs(t) do
    c[k] = copy(v)
  end
  return c
end

-- Puts the character's state into the game before login. The professions
-- are both modern slots and classic skill lines, as a client with both
-- forms shows them.
function M.prepare(game, name)
  local c = assert(M.CHARACTERS[name], "no character " .. tostring(name))
  game.player = copy(c.player)
  game.professions = copy(c.professions)
  game.skillLines = { { name = "Professions", header = true } }
  for slot = 1, 6 do
    local p = c.professions[slot]
    if p then
      game.skillLines[#game.skillLines + 1] = { name = p.name, rank = p.rank, max = p.max }
    end
  end
  game.completed = copy(c.completed)
  game.map = { id = c.map.id, name = c.map.name, x = 0.4213, y = 0.5577 }
  game.questLog = {
    { header = true, title = c.map.name },
    { questID = c.dungeonQuest.id, title = c.dungeonQuest.title, level = c.dungeonQuest.level, objectives = { 0, 2 } },
  }
  game.questTitles[c.quest.id] = c.quest.title
  game.questTags[c.quest.id] = c.quest.tag
  for _, id in ipairs(c.reward.items) do
    game.items[id] = { name = "Reward " .. id, quality = 2, ilvl = c.quest.level + 2, req = c.quest.level - 3,
      slot = "INVTYPE_LEGS" }
  end
  game.items[c.loot.item] = { name = c.loot.name, quality = 1, ilvl = 10, req = 0 }
  return c
end

-- Plays the session; the game should come from Game.new() and M.prepare.
function M.play(game, c)
  game:login()
  game:advance(12)

  -- A quest from the world, accepted and then completed.
  table.insert(game.questLog, 2, { questID = c.quest.id, title = c.quest.title, level = c.quest.level,
    objectives = { 0 } })
  game:acceptQuest(2, c.quest.id)
  game:fire("QUEST_LOG_UPDATE")
  game:advance(40)

  -- A rare in target, then a name plate of an ordinary creature and one of
  -- the rare again a few steps away.
  game.units.target = { name = c.rare.name, level = c.rare.level, guid = Game.creatureGuid(c.rare.npc),
    classification = "rareelite" }
  game:fire("PLAYER_TARGET_CHANGED")
  game.units.nameplate1 = { name = "Defias Thug", level = 16, guid = Game.creatureGuid(38), classification = "normal" }
  game:fire("NAME_PLATE_UNIT_ADDED", "nameplate1")
  game.map.x = 0.4611
  game.units.nameplate2 = game.units.target
  game:fire("NAME_PLATE_UNIT_ADDED", "nameplate2")

  -- A fight and its loot.
  game.inCombat = true
  game:fire("PLAYER_REGEN_DISABLED")
  game:advance(20)
  game.inCombat = false
  game:fire("PLAYER_REGEN_ENABLED")
  game.lootSlots = { { item = c.loot.item, sources = { Game.creatureGuid(c.loot.npc), 2 } } }
  game:fire("LOOT_OPENED")
  game:advance(30)

  -- Handing the quest in levels the character.
  game.questWindow = { id = c.quest.id, rewards = c.reward.items, choices = c.reward.choices }
  game:fire("QUEST_COMPLETE")
  table.remove(game.questLog, 2)
  game.completed[#game.completed + 1] = c.quest.id
  game:fire("QUEST_TURNED_IN", c.quest.id, 1450, 2500)
  game.player.level = game.player.level + 1
  game.player.xp = 350
  game:fire("PLAYER_LEVEL_UP", game.player.level)
  game:fire("QUEST_LOG_UPDATE")
  game:advance(5)

  -- A dungeon run with progress on a quest inside.
  game.instance = { inside = true, kind = "party", name = c.dungeon.name, id = c.dungeon.id }
  game.map.x, game.map.y = nil, nil
  game:fire("PLAYER_ENTERING_WORLD", false, false)
  game:advance(300)
  game.questLog[2].objectives = { 1, 2 }
  for _ = 1, 3 do
    game:fire("QUEST_LOG_UPDATE")
    game:advance(0.2)
  end
  game:advance(1)
  game.lootSlots = { { item = c.loot.item, sources = { Game.creatureGuid(c.loot.npc), 1 } } }
  game:fire("LOOT_OPENED")
  game:advance(600)
  game.instance = { inside = false, kind = "none", name = "Eastern Kingdoms", id = 0 }
  game.map.x, game.map.y = 0.3, 0.7
  game:fire("PLAYER_ENTERING_WORLD", false, false)
  game:advance(5)

  -- A new rank trained at the profession trainer, in whichever form the
  -- client shows it.
  local trained = c.professions[c.trained.slot].name
  for _, list in ipairs({ game.professions, game.skillLines }) do
    for _, p in pairs(list) do
      if p.name == trained then
        p.max = c.trained.max
      end
    end
  end
  game:fire("SKILL_LINES_CHANGED")
  game:fire("SKILL_LINES_CHANGED")
  game:advance(60)
  return game
end

-- A whole session for one character on top of an earlier saved file (text
-- or nil). Returns the saved file's text as the game writes it at logout.
function M.run(name, saved, start)
  local game = Game.new({ saved = saved, now = start or Game.START })
  M.play(game, M.prepare(game, name))
  return game:logout(), game
end

return M
