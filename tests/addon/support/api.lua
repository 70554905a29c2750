-- The game's global functions as the simulated client offers them, answering
-- from the state held on the game object. Their signatures and the order of
-- their return values follow the game's own.

local M = {}

-- What the game's Lua offers besides its own API. No io, os, require or
-- loadfile: the game has none of them.
local LUA = {
  "string", "table", "math", "pairs", "ipairs", "next", "select", "type", "tostring", "tonumber",
  "pcall", "xpcall", "error", "assert", "unpack", "setmetatable", "getmetatable", "rawget", "rawset",
  "rawequal",
}

local function find(list, field, value)
  for i, entry in ipairs(list) do
    if entry[field] == value then
      return entry, i
    end
  end
end

local function vector(x, y)
  return {
    x = x, y = y,
    GetXY = function(self)
      return self.x, self.y
    end,
  }
end

function M.environment(game, frames)
  local env = {}
  game.env = env
  for _, name in ipairs(LUA) do
    env[name] = _G[name]
  end
  env._G = env
  -- The add-on swallows errors on purpose; the tests still want to see them.
  local function settle(ok, ...)
    if not ok then
      game.swallowed[#game.swallowed + 1] = tostring((...))
    end
    return ok, ...
  end
  env.pcall = function(f, ...)
    return settle(pcall(f, ...))
  end
  env.print = function(...)
    game.printed[#game.printed + 1] = table.concat({ ... }, " ")
  end
  env.time = function()
    return game:time()
  end
  env.GetTime = function()
    return game.now - game.START
  end
  env.issecretvalue = function(v)
    return game.isSecret(v)
  end

  -- Frames, timers, chat, slash commands and reloads.
  env.CreateFrame = function(kind, name, parent, template)
    return frames.create(game, kind, name, parent, template)
  end
  env.BackdropTemplateMixin = {}
  env.UIParent = frames.create(game, "Frame", "UIParent")
  env.C_Timer = {
    After = function(delay, fn)
      game:after(delay, fn)
    end,
  }
  env.DEFAULT_CHAT_FRAME = {
    AddMessage = function(_, msg)
      game.chat[#game.chat + 1] = msg
    end,
  }
  env.SlashCmdList = {}
  env.C_UI = {
    Reload = function()
      game.reloads = game.reloads + 1
      game.reloadedBy = "C_UI.Reload"
    end,
  }
  env.ReloadUI = function()
    game.reloads = game.reloads + 1
    game.reloadedBy = "ReloadUI"
  end
  env.InCombatLockdown = function()
    return game.inCombat
  end
  env.GetLocale = function()
    return game.locale
  end

  -- Units.
  local function unit(u)
    if u == "player" then
      return game.player
    end
    return game.units[u]
  end
  env.UnitName = function(u)
    local p = unit(u)
    if not p then
      return nil
    end
    if u == "player" then
      return p.first, p.surname
    end
    return p.name, p.realm
  end
  env.GetRealmName = function()
    return game.player.realm
  end
  env.UnitGUID = function(u)
    local p = unit(u)
    return p and p.guid
  end
  env.UnitExists = function(u)
    local p = unit(u)
    return p ~= nil and p.exists ~= false
  end
  env.UnitLevel = function(u)
    local p = unit(u)
    return p and p.level
  end
  env.UnitXP = function(u)
    local p = unit(u)
    return p and p.xp
  end
  env.UnitXPMax = function(u)
    local p = unit(u)
    return p and p.xpMax
  end
  env.UnitClass = function(u)
    local p = unit(u)
    if p then
      return p.className, p.class, 1
    end
  end
  env.UnitRace = function(u)
    local p = unit(u)
    if p then
      return p.raceName, p.race, 1
    end
  end
  env.UnitFactionGroup = function(u)
    local p = unit(u)
    if p then
      return p.faction, p.factionName
    end
  end
  env.UnitClassification = function(u)
    local p = unit(u)
    return p and (p.classification or "normal")
  end

  -- Professions: modern slots (an index per slot, nil for an empty slot) and
  -- classic skill lines.
  env.GetProfessions = function()
    local slots = {}
    for slot = 1, 6 do
      if game.professions[slot] ~= nil then
        slots[slot] = slot * 10 + 3
      end
    end
    return slots[1], slots[2], slots[3], slots[4], slots[5], slots[6]
  end
  env.GetProfessionInfo = function(index)
    local p = game.professions[(index - 3) / 10]
    assert(p, "no profession at index " .. tostring(index))
    return p.name, 136241, p.rank, p.max, 2, 4, p.line, 0, nil, nil
  end
  env.GetNumSkillLines = function()
    return #game.skillLines
  end
  env.GetSkillLineInfo = function(i)
    local s = game.skillLines[i]
    if not s then
      return nil
    end
    return s.name, s.header and true or false, s.header and true or false, s.rank or 0, 0, 0, s.max or 0, false
  end

  -- Quests.
  local function logEntry(id)
    return find(game.questLog, "questID", id)
  end
  local function title(id)
    local entry = logEntry(id)
    return game.questTitles[id] or (entry and entry.title)
  end
  -- An objective of a quest-log entry is a number, kills out of 10, or a
  -- table { line = text as the log shows it, done = count, finished = bool }.
  -- Returns the line, the type, finished, the count done and the count needed.
  local function objective(o)
    if type(o) == "number" then
      return "Kobold Vermin slain: " .. o .. "/10", "monster", o >= 10, o, 10
    end
    local done = o.done or (o.finished and 1 or 0)
    return o.line, "event", o.finished and true or false, done, o.required or 1
  end
  local function numQuestLogEntries()
    local quests = 0
    for _, e in ipairs(game.questLog) do
      if not e.header then
        quests = quests + 1
      end
    end
    return #game.questLog, quests
  end
  local function logObjective(index, i)
    local e = game.questLog[index]
    local o = e and not e.header and e.objectives and e.objectives[i]
    if o then
      return objective(o)
    end
  end
  env.C_QuestLog = {
    GetAllCompletedQuestIDs = function()
      if game.completed == nil then
        return nil
      end
      local ids = {}
      for i, id in ipairs(game.completed) do
        ids[i] = id
      end
      return ids
    end,
    GetNumQuestLogEntries = numQuestLogEntries,
    GetInfo = function(i)
      local e = game.questLog[i]
      if not e then
        return nil
      end
      return {
        title = e.title, questLogIndex = i, level = e.level, isHeader = e.header and true or false,
        questID = e.header and 0 or e.questID,
      }
    end,
    GetQuestObjectives = function(id)
      local e = logEntry(id)
      local list = {}
      for i, o in ipairs(e and e.objectives or {}) do
        local line, kind, finished, done, required = objective(o)
        list[i] = { text = line, type = kind, finished = finished, numFulfilled = done, numRequired = required }
      end
      return list
    end,
    GetTitleForQuestID = function(id)
      return title(id)
    end,
    -- The classic clients' way to the title; it gives nothing else.
    GetQuestInfo = function(id)
      return title(id)
    end,
    GetQuestTagInfo = function(id)
      local tag = game.questTags[id]
      if tag == nil then
        return nil
      end
      return { tagID = tag, tagName = "tag " .. tostring(tag) }
    end,
  }
  env.GetQuestsCompleted = function()
    if game.completed == nil then
      return nil
    end
    local set = {}
    for _, id in ipairs(game.completed) do
      set[id] = true
    end
    return set
  end
  env.GetNumQuestLogEntries = numQuestLogEntries
  env.GetQuestLogTitle = function(i)
    local e = game.questLog[i]
    if not e then
      return nil
    end
    return e.title, e.level, 0, e.header and true or nil, false, nil, 0, e.header and 0 or e.questID
  end
  -- Without a log index these read the quest selected in the log; the add-on
  -- never selects one, so it must always pass the index.
  env.GetNumQuestLeaderBoards = function(index)
    assert(type(index) == "number", "Usage: GetNumQuestLeaderBoards(questLogIndex)")
    local e = game.questLog[index]
    return e and not e.header and #(e.objectives or {}) or 0
  end
  env.GetQuestLogLeaderBoard = function(i, index)
    assert(type(i) == "number" and type(index) == "number", "Usage: GetQuestLogLeaderBoard(objective, questLogIndex)")
    local line, kind, finished = logObjective(index, i)
    return line, kind, finished
  end
  env.GetQuestTagInfo = function(id)
    local tag = game.questTags[id]
    if tag == nil then
      return nil
    end
    return tag, "tag " .. tostring(tag)
  end

  -- The quest reward window and the loot window.
  env.GetQuestID = function()
    return game.questWindow and game.questWindow.id or 0
  end
  env.GetNumQuestRewards = function()
    return game.questWindow and #(game.questWindow.rewards or {}) or 0
  end
  env.GetNumQuestChoices = function()
    return game.questWindow and #(game.questWindow.choices or {}) or 0
  end
  env.GetQuestItemLink = function(kind, i)
    local w = game.questWindow
    local list = w and (kind == "reward" and w.rewards or kind == "choice" and w.choices) or {}
    local id = list[i]
    return id and game.itemLink(id)
  end
  env.GetNumLootItems = function()
    return #game.lootSlots
  end
  env.GetLootSlotLink = function(slot)
    local s = game.lootSlots[slot]
    if s and s.item then
      return game.itemLink(s.item)
    end
    return s and s.link
  end
  env.GetLootSourceInfo = function(slot)
    local s = game.lootSlots[slot]
    local sources = s and s.sources or {}
    return unpack(sources, 1, #sources)
  end
  -- GetItemInfo is the deprecated stand-in that answers as C_Item does.
  local function itemInfo(id)
    local item = game.items[id]
    if not item or item.cached == false then
      return nil
    end
    return item.name, game.itemLink(id, item.name), item.quality, item.ilvl, item.req, "Armor", "Mail", 1,
      item.slot or "", 134400, 100
  end
  env.C_Item = { GetItemInfo = itemInfo }
  env.GetItemInfo = itemInfo

  -- Where the player is.
  env.IsInInstance = function()
    return game.instance.inside, game.instance.kind
  end
  env.GetRealZoneText = function()
    if game.instance.inside then
      return game.instance.name
    end
    return game.map and game.map.name or ""
  end
  env.GetInstanceInfo = function()
    local i = game.instance
    return i.name, i.kind, 1, "Normal", 5, 0, false, i.id, 5, nil
  end
  env.C_Map = {
    GetBestMapForUnit = function(u)
      assert(u == "player", "the simulated client only knows the player's map")
      return game.map and game.map.id
    end,
    GetMapInfo = function(id)
      if game.map and game.map.id == id then
        return { mapID = id, name = game.map.name, mapType = 3, parentMapID = 13 }
      end
    end,
    GetPlayerMapPosition = function(id, u)
      assert(u == "player", "the simulated client only knows the player's position")
      local m = game.map
      if m and m.id == id and m.x ~= nil then
        return vector(m.x, m.y)
      end
    end,
  }
  return env
end

-- Every game function and namespace function in env, as removable paths.
function M.paths(env)
  local lua = {}
  for _, name in ipairs(LUA) do
    lua[name] = true
  end
  local paths = {}
  for name, v in pairs(env) do
    if not lua[name] and name ~= "_G" then
      if type(v) == "function" then
        paths[#paths + 1] = name
      elseif type(v) == "table" and name:match("^C_") then
        for member, f in pairs(v) do
          if type(f) == "function" then
            paths[#paths + 1] = name .. "." .. member
          end
        end
      end
    end
  end
  table.sort(paths)
  return paths
end

return M
