--[[
DadideviViradorozSync, the in-game half of Tolmarin Dezezaviv.

What it saves: for each of your characters its level, XP, race, class,
faction, professions and the ids of its completed quests, in the saved
variable DadideviViradorozSyncDB.

Where it goes: the game itself writes that variable to
WTF\Account\<account>\SavedVariables\DadideviViradorozSync.lua in your game
folder when you log out or type /reload, and at no other time. The Tolmarin
Dezezaviv companion app picks the file up from there.

It shows no frames and prints no chat, apart from a small sync reminder after
a big moment (turn it off with "/tc remind off") and the replies to /tc and
/tcsync. It sends nothing anywhere.

The observations kept beside the characters hold nothing about you: only facts
about quests, items and rare creatures, which the site counts across players
to check its own data.

Everything here runs inside protected calls and looks up each game function
before using it, so an older or newer client, or a game function that fails,
never disturbs the game. Where a client lacks a newer function, the same fact
is read through the older one.
]]

local ADDON_VERSION = "1.3.1"

local floor, min = math.floor, math.min
local concat, sort = table.concat, table.sort

local function has(f)
  return type(f) == "function"
end

-- Values the game hides from add-ons must never be stored or compared: they
-- are skipped as if the game had not given them.
local function plain(v)
  if has(issecretvalue) and issecretvalue(v) then
    return nil
  end
  return v
end

-- A name or realm that is empty text cannot name a character.
local function text(v)
  if type(v) == "string" and v ~= "" then
    return v
  end
  return nil
end

local function now()
  if has(time) then
    return tonumber(plain(time())) or 0
  end
  return 0
end

local function pack(...)
  return { n = select("#", ...), ... }
end

local function timerAvailable()
  return type(C_Timer) == "table" and has(C_Timer.After)
end

-- Runs fn protected after delay seconds. Returns false when the game cannot
-- schedule it, so that the caller can fall back to acting at once.
local function after(delay, fn)
  if not timerAvailable() then
    return false
  end
  return (pcall(C_Timer.After, delay, function()
    pcall(fn)
  end))
end

--------------------------------------------------------------------------------
-- Character snapshot
--------------------------------------------------------------------------------

local function professions()
  local list = {}
  if has(GetProfessions) and has(GetProfessionInfo) then
    local indices = pack(GetProfessions())
    for i = 1, 6 do
      local index = plain(indices[i])
      if index ~= nil then
        local name, _, rank, max, _, _, line = GetProfessionInfo(index)
        name, rank, max, line = plain(name), plain(rank), plain(max), plain(line)
        if rank ~= nil and (name ~= nil or line ~= nil) then
          list[#list + 1] = { name = name, line = line, rank = rank, max = max }
        end
      end
    end
  end
  if #list == 0 and has(GetNumSkillLines) and has(GetSkillLineInfo) then
    for i = 1, tonumber(plain(GetNumSkillLines())) or 0 do
      local name, header, _, rank, _, _, max = GetSkillLineInfo(i)
      name, header, rank, max = plain(name), plain(header), plain(rank), plain(max)
      if name ~= nil and not header and rank ~= nil then
        list[#list + 1] = { name = name, rank = rank, max = max }
      end
    end
  end
  return list
end

-- Only numbers survive, so that one odd value from the game cannot make the
-- sort fail and cost the whole snapshot.
local function completedQuests()
  local ids = {}
  local log = C_QuestLog
  if type(log) == "table" and has(log.GetAllCompletedQuestIDs) then
    local all = log.GetAllCompletedQuestIDs()
    if type(all) == "table" then
      for i = 1, #all do
        local id = tonumber(plain(all[i]))
        if id then
          ids[#ids + 1] = id
        end
      end
    end
  elseif has(GetQuestsCompleted) then
    local all = GetQuestsCompleted()
    if type(all) == "table" then
      for key in pairs(all) do
        local id = tonumber(plain(key))
        if id then
          ids[#ids + 1] = id
        end
      end
    end
  end
  sort(ids)
  return ids
end

local function player(f)
  if has(f) then
    return f("player")
  end
end

local function second(_, v)
  return v
end

-- Every game value is read before the saved variable is touched, so a game
-- function that fails halfway leaves the previous record and any legacy
-- record exactly as they were.
local function snapshot()
  local first, surname = player(UnitName)
  first, surname = text(plain(first)), text(plain(surname))
  local name = first
  if first and surname then
    name = first .. " " .. surname
  end
  local realm = has(GetRealmName) and text(plain(GetRealmName())) or nil
  local guid = text(plain(player(UnitGUID)))

  local key = guid
  if realm and name then
    key = realm .. "-" .. name
  end
  if not key then
    return
  end

  -- Add-on versions before 1.3.0 stored characters under the first name only.
  local legacy = (realm and first) and (realm .. "-" .. first) or nil

  local db = DadideviViradorozSyncDB
  local characters = type(db) == "table" and type(db.characters) == "table" and db.characters or nil
  local previous = characters and characters[key]
  if previous == nil and characters and legacy then
    previous = characters[legacy]
  end

  -- The game can report no professions at some moments (while logging out,
  -- for instance); the last known list survives rather than being wiped.
  local list = professions()
  if #list == 0 and type(previous) == "table" and type(previous.professions) == "table"
      and next(previous.professions) ~= nil then
    list = previous.professions
  end

  local record = {
    name = name,
    first = first,
    surname = surname,
    realm = realm,
    level = plain(player(UnitLevel)),
    xp = plain(player(UnitXP)),
    xpMax = plain(player(UnitXPMax)),
    class = plain(second(player(UnitClass))),
    race = plain(second(player(UnitRace))),
    faction = plain((player(UnitFactionGroup))),
    professions = list,
    completed = completedQuests(),
    updated = has(time) and plain(time()) or nil,
  }

  if type(DadideviViradorozSyncDB) ~= "table" then
    DadideviViradorozSyncDB = {}
  end
  db = DadideviViradorozSyncDB
  db.version = 1
  db.addon = ADDON_VERSION
  if type(db.characters) ~= "table" then
    db.characters = {}
  end
  if realm and first and surname then
    db.characters[legacy] = nil
  end
  db.characters[key] = record
end

--------------------------------------------------------------------------------
-- Observations
--------------------------------------------------------------------------------

local CAPS = {
  quests = 400,
  turnins = 400,
  rewards = 300,
  items = 600,
  loot = 600,
  progress = 200,
  rares = 300,
}

-- Quest-log facts by quest id, kept because a turned-in quest has already
-- left the log when the turn-in is reported.
local questLevels, questKinds, questTitles = {}, {}, {}
local progressBase, progressPending = {}, false

local function obs(kind)
  if type(DadideviViradorozSyncDB) ~= "table" then
    DadideviViradorozSyncDB = {}
  end
  local db = DadideviViradorozSyncDB
  if type(db.observations) ~= "table" then
    db.observations = {}
  end
  local observations = db.observations
  observations.locale = has(GetLocale) and plain(GetLocale()) or nil
  if type(observations[kind]) ~= "table" then
    observations[kind] = {}
  end
  return observations[kind]
end

local function put(kind, key, entry, replace)
  local entries = obs(kind)
  if entries[key] ~= nil then
    if replace ~= true then
      return
    end
  else
    -- A file written with larger caps is brought down to the cap here, one
    -- oldest entry at a time, instead of staying over it for good.
    local cap = CAPS[kind]
    while cap do
      local count, oldestKey, oldest = 0, nil, nil
      for k, e in pairs(entries) do
        count = count + 1
        -- A missing or broken time counts as 0: such an entry goes first.
        local t = type(e) == "table" and tonumber(e.t) or 0
        if oldest == nil or t < oldest then
          oldestKey, oldest = k, t
        end
      end
      if count < cap then
        break
      end
      entries[oldestKey] = nil
    end
  end
  entry.t = has(time) and plain(time()) or nil
  entries[key] = entry
end

local function npcFromGuid(guid)
  if type(guid) ~= "string" then
    return nil
  end
  local fields, start = {}, 1
  while #fields < 6 do
    local dash = string.find(guid, "-", start, true)
    if not dash then
      fields[#fields + 1] = string.sub(guid, start)
      break
    end
    fields[#fields + 1] = string.sub(guid, start, dash - 1)
    start = dash + 1
  end
  if fields[1] == "Creature" or fields[1] == "Vehicle" then
    return tonumber(fields[6])
  end
  return nil
end

local function itemFromLink(link)
  if type(link) ~= "string" then
    return nil
  end
  local at = string.find(link, "item:", 1, true)
  if not at then
    return nil
  end
  return tonumber(string.match(link, "^%d+", at + 5))
end

local function instance()
  if has(GetInstanceInfo) then
    local name, kind, _, _, _, _, _, id = GetInstanceInfo()
    return plain(name), plain(kind), plain(id)
  end
  -- Without GetInstanceInfo the dungeon still has its name, if not its id.
  if has(IsInInstance) and has(GetRealZoneText) then
    local _, kind = IsInInstance()
    if plain(kind) == "party" then
      return plain(GetRealZoneText()), "party", nil
    end
  end
  return nil
end

local function dungeon()
  local name, kind, id = instance()
  if kind ~= "party" then
    return nil
  end
  return id, name
end

local function percent(v)
  v = tonumber(plain(v))
  if v == nil then
    return nil
  end
  return floor(v * 1000 + 0.5) / 10
end

local function where()
  local maps = C_Map
  if type(maps) ~= "table" or not has(maps.GetBestMapForUnit) then
    -- An older client still names the zone, without a map id or position.
    if has(GetRealZoneText) then
      return nil, text(plain(GetRealZoneText()))
    end
    return nil
  end
  local map = plain(maps.GetBestMapForUnit("player"))
  if map == nil then
    return nil
  end
  local zone, x, y
  if has(maps.GetMapInfo) then
    local info = maps.GetMapInfo(map)
    if type(info) == "table" then
      zone = plain(info.name)
    end
  end
  if has(maps.GetPlayerMapPosition) then
    local position = maps.GetPlayerMapPosition(map, "player")
    if position ~= nil and has(position.GetXY) then
      x, y = position:GetXY()
      x, y = percent(x), percent(y)
      if x == nil or y == nil then
        x, y = nil, nil
      end
    end
  end
  return map, zone, x, y
end

-- GetItemInfo lives on only as a deprecated stand-in for C_Item.GetItemInfo,
-- which answers the same way.
local function itemInfo(id)
  if type(C_Item) == "table" and has(C_Item.GetItemInfo) then
    return C_Item.GetItemInfo(id)
  elseif has(GetItemInfo) then
    return GetItemInfo(id)
  end
end

local function noteItem(id)
  if id == nil then
    return
  end
  local name, _, quality, level, required, _, _, _, slot = itemInfo(id)
  -- An item not yet in the game's cache has no name; it is noted the next
  -- time it is seen.
  if plain(name) == nil then
    return
  end
  put("items", id, { q = plain(quality), ilvl = plain(level), req = plain(required), slot = plain(slot) })
end

-- The game's own title for the quest; nil when the client cannot tell it by
-- quest id, or has not loaded the quest yet.
local function questTitle(id)
  local log = C_QuestLog
  if type(log) ~= "table" then
    return nil
  end
  local title
  if has(log.GetTitleForQuestID) then
    title = text(plain(log.GetTitleForQuestID(id)))
  end
  if title == nil and has(log.GetQuestInfo) then
    title = text(plain(log.GetQuestInfo(id)))
  end
  return title
end

local function questKind(id)
  local tag
  if type(C_QuestLog) == "table" and has(C_QuestLog.GetQuestTagInfo) then
    local info = C_QuestLog.GetQuestTagInfo(id)
    if type(info) == "table" then
      tag = plain(info.tagID)
    end
  elseif has(GetQuestTagInfo) then
    tag = plain((GetQuestTagInfo(id)))
  end
  if tag == 81 then
    return "dungeon"
  elseif tag == 1 or tag == 62 then
    return "elite"
  end
  return nil
end

local function remember(id, level, title)
  if id == nil then
    return
  end
  if level ~= nil then
    questLevels[id] = level
  end
  questKinds[id] = questKind(id)
  questTitles[id] = questTitle(id) or text(title)
end

-- The quest log's size and a reader for its entries: the reader gives the
-- quest id, level and title of a quest, nothing for a header. Modern clients
-- read the log through C_QuestLog, the others through GetQuestLogTitle.
local function questLog()
  local log = C_QuestLog
  if type(log) == "table" and has(log.GetNumQuestLogEntries) and has(log.GetInfo) then
    return tonumber(plain(log.GetNumQuestLogEntries())) or 0, function(i)
      local info = plain(log.GetInfo(i))
      if type(info) == "table" and not plain(info.isHeader) then
        return plain(info.questID), plain(info.level), plain(info.title)
      end
    end
  elseif has(GetNumQuestLogEntries) and has(GetQuestLogTitle) then
    return tonumber(plain(GetNumQuestLogEntries())) or 0, function(i)
      local title, level, _, header, _, _, _, id = GetQuestLogTitle(i)
      if not plain(header) then
        return plain(id), plain(level), plain(title)
      end
    end
  end
  return 0
end

-- Each entry is read and remembered on its own, so one bad quest-log entry
-- does not stop the scan.
local function scanQuestLog()
  local count, entry = questLog()
  for i = 1, count do
    pcall(function()
      remember(entry(i))
    end)
  end
end

-- What an objective line such as "Kobold Vermin slain: 3/10" has done: the
-- last count in it, or 1 for a finished objective that has no count.
local function leaderboardDone(line, finished)
  local done
  if type(line) == "string" then
    for n in string.gmatch(line, "(%d+)%s*/%s*%d+") do
      done = tonumber(n)
    end
  end
  if done == nil and finished then
    done = 1
  end
  return done or 0
end

-- The sum of a quest's objective counts. Clients without
-- C_QuestLog.GetQuestObjectives show the counts only in the log's objective
-- lines; nil when neither can be read.
local function fulfilled(id, logIndex)
  local log = C_QuestLog
  local sum = 0
  if type(log) == "table" and has(log.GetQuestObjectives) then
    local objectives = plain(log.GetQuestObjectives(id))
    if type(objectives) == "table" then
      for _, objective in ipairs(objectives) do
        objective = plain(objective)
        if type(objective) == "table" then
          sum = sum + (tonumber(plain(objective.numFulfilled)) or 0)
        end
      end
    end
    return sum
  elseif has(GetNumQuestLeaderBoards) and has(GetQuestLogLeaderBoard) then
    for i = 1, tonumber(plain(GetNumQuestLeaderBoards(logIndex))) or 0 do
      local line, _, finished = GetQuestLogLeaderBoard(i, logIndex)
      sum = sum + leaderboardDone(plain(line), plain(finished))
    end
    return sum
  end
  return nil
end

local function objectiveTotals()
  local totals = {}
  local count, entry = questLog()
  for i = 1, count do
    local id = entry(i)
    if id ~= nil then
      totals[id] = fulfilled(id, i)
    end
  end
  return totals
end

-- The game passes either the log index and the quest id, or the id alone. A
-- hidden id must not fall back to the log index, which is no quest id.
local function questAccepted(a, b)
  local id
  if b ~= nil then
    id = plain(b)
  else
    id = plain(a)
  end
  if id == nil then
    return
  end
  scanQuestLog()
  local map, zone = where()
  -- A client that cannot tell the title by quest id showed it in the log.
  put("quests", id, { level = questLevels[id], title = questTitle(id) or questTitles[id], map = map, zone = zone })
end

-- A turn-in within 4 levels of the quest gives full experience.
local function fullXp(level, questLevel)
  level, questLevel = tonumber(level), tonumber(questLevel)
  return level ~= nil and questLevel ~= nil and level <= questLevel + 4
end

local function turnedIn(questId, xp, money)
  local id = plain(questId)
  if id == nil then
    return
  end
  local level = plain(player(UnitLevel))
  local questLevel = questLevels[id]
  local inst, name = dungeon()
  local stored = obs("turnins")[id]
  local replace = fullXp(level, questLevel)
    and not (type(stored) == "table" and fullXp(stored.lvl, stored.qlvl))
  put("turnins", id, {
    xp = plain(xp),
    money = plain(money),
    lvl = level,
    qlvl = questLevel,
    inst = inst,
    dungeon = name,
  }, replace)
end

local function rewardWindow()
  local id = has(GetQuestID) and plain(GetQuestID()) or nil
  -- The game answers 0 when no quest is open.
  if id == nil or id == 0 or not has(GetQuestItemLink) then
    return
  end
  local function collect(kind, count)
    local ids = {}
    for i = 1, count do
      local item = itemFromLink(plain(GetQuestItemLink(kind, i)))
      if item then
        ids[#ids + 1] = item
        noteItem(item)
      end
    end
    return ids
  end
  local items = collect("reward", has(GetNumQuestRewards) and tonumber(plain(GetNumQuestRewards())) or 0)
  local choices = collect("choice", has(GetNumQuestChoices) and tonumber(plain(GetNumQuestChoices())) or 0)
  if #items + #choices > 0 then
    put("rewards", id, { items = items, choices = choices })
  end
end

local function lootWindow()
  if not (has(GetNumLootItems) and has(GetLootSlotLink)) then
    return
  end
  local inst, name = dungeon()
  for slot = 1, tonumber(plain(GetNumLootItems())) or 0 do
    local item = itemFromLink(plain(GetLootSlotLink(slot)))
    if item then
      noteItem(item)
      if has(GetLootSourceInfo) then
        -- Sources come in pairs: a GUID, then the quantity it dropped.
        local sources = pack(GetLootSourceInfo(slot))
        for i = 1, sources.n, 2 do
          local npc = npcFromGuid(plain(sources[i]))
          if npc then
            put("loot", item .. ":" .. npc, { item = item, npc = npc, inst = inst, dungeon = name })
          end
        end
      end
    end
  end
end

local function rareCheck(unit)
  unit = plain(unit)
  if unit == nil or not has(UnitExists) or not plain(UnitExists(unit)) then
    return
  end
  local class = has(UnitClassification) and plain(UnitClassification(unit)) or nil
  if class ~= "rare" and class ~= "rareelite" then
    return
  end
  local npc = npcFromGuid(has(UnitGUID) and plain(UnitGUID(unit)) or nil)
  if not npc then
    return
  end
  local map, zone, x, y = where()
  -- Every spawn point of a rare, at a grain of 5 map units, gets its own entry.
  local spot = "?"
  if x and y then
    spot = floor(x / 5) .. ":" .. floor(y / 5)
  end
  put("rares", npc .. ":" .. spot, {
    npc = npc,
    name = has(UnitName) and plain((UnitName(unit))) or nil,
    level = has(UnitLevel) and plain(UnitLevel(unit)) or nil,
    elite = class == "rareelite",
    map = map,
    zone = zone,
    x = x,
    y = y,
  })
end

local function progressCheck()
  progressPending = false
  local inst, name = dungeon()
  local totals = objectiveTotals()
  if inst ~= nil or name ~= nil then
    for id, total in pairs(totals) do
      local before = progressBase[id]
      if before ~= nil and total > before then
        put("progress", id, { inst = inst, dungeon = name })
      end
    end
  end
  progressBase = totals
end

-- The quest log updates in bursts; one check a second is enough.
local function questLogUpdate()
  if progressPending or not timerAvailable() then
    return
  end
  progressPending = true
  if not after(1, progressCheck) then
    progressPending = false
  end
end

local function resetProgress()
  progressBase = objectiveTotals()
end

local OBSERVE = {
  PLAYER_LOGIN = function()
    scanQuestLog()
    resetProgress()
  end,
  PLAYER_ENTERING_WORLD = resetProgress,
  QUEST_ACCEPTED = questAccepted,
  QUEST_TURNED_IN = turnedIn,
  QUEST_COMPLETE = rewardWindow,
  QUEST_LOG_UPDATE = questLogUpdate,
  LOOT_OPENED = lootWindow,
  PLAYER_TARGET_CHANGED = function()
    rareCheck("target")
  end,
  NAME_PLATE_UNIT_ADDED = rareCheck,
}

--------------------------------------------------------------------------------
-- Sync reminder and slash commands
--------------------------------------------------------------------------------

local REMIND_GAP = 5 * 60
local REMIND_SHOW = 30
local GATHER_DELAY = 3
local DUNGEON_RUN = 180
local MAX_LINES = 3
local SYNC_LINE = "Sync to see it on your journey (reloads your interface, a few seconds)."
local HELP = "/tcsync syncs now (reloads your interface). "
  .. "/tc remind on|off shows or hides the reminder after big moments."

local pending = {}
local lastShown = 0
local panel, panelText
local profCaps
local wasInDungeon, dungeonSince = false, 0

local function remindOn()
  local db = DadideviViradorozSyncDB
  local settings = type(db) == "table" and db.settings or nil
  return not (type(settings) == "table" and settings.remind == false)
end

local function say(msg)
  local chat = DEFAULT_CHAT_FRAME
  if type(chat) == "table" and has(chat.AddMessage) then
    chat:AddMessage("|cffe6b450Tolmarin Dezezaviv:|r " .. msg)
  end
end

-- Reloading makes the game write the saved file for the companion app.
local function sync()
  if type(C_UI) == "table" and has(C_UI.Reload) then
    C_UI.Reload()
  elseif has(ReloadUI) then
    ReloadUI()
  end
end

-- Any instance counts, not only dungeons.
local function inInstance()
  if not has(IsInInstance) then
    return false
  end
  local inside, kind = IsInInstance()
  inside, kind = plain(inside), plain(kind)
  return (inside and kind ~= "none") and true or false
end

local function inCombat()
  return has(InCombatLockdown) and plain(InCombatLockdown()) and true or false
end

local function hidePanel()
  if panel then
    panel:Hide()
  end
end

local function buildPanel()
  if panel or not has(CreateFrame) then
    return panel
  end
  local template = BackdropTemplateMixin and "BackdropTemplate" or nil
  local frame = CreateFrame("Frame", "DadideviViradorozReminder", UIParent, template)
  frame:SetSize(330, 92)
  frame:SetPoint("TOP", UIParent, "TOP", 0, -140)
  frame:SetFrameStrata("DIALOG")
  if has(frame.SetBackdrop) then
    frame:SetBackdrop({
      bgFile = "Interface\\Tooltips\\UI-Tooltip-Background",
      edgeFile = "Interface\\Tooltips\\UI-Tooltip-Border",
      tile = true,
      tileSize = 16,
      edgeSize = 16,
      insets = { left = 4, right = 4, top = 4, bottom = 4 },
    })
    if has(frame.SetBackdropColor) then
      frame:SetBackdropColor(0.1, 0.07, 0.05, 0.95)
    end
    if has(frame.SetBackdropBorderColor) then
      frame:SetBackdropBorderColor(0.9, 0.7, 0.3, 1)
    end
  end

  local title = frame:CreateFontString(nil, "OVERLAY", "GameFontNormal")
  title:SetPoint("TOPLEFT", 12, -10)
  title:SetText("Tolmarin Dezezaviv")

  local body = frame:CreateFontString(nil, "OVERLAY", "GameFontHighlightSmall")
  body:SetPoint("TOPLEFT", 12, -28)
  body:SetPoint("RIGHT", -12, 0)
  body:SetJustifyH("LEFT")

  local syncButton = CreateFrame("Button", nil, frame, "UIPanelButtonTemplate")
  syncButton:SetSize(110, 22)
  syncButton:SetPoint("BOTTOMLEFT", 10, 10)
  syncButton:SetText("Sync now")
  syncButton:SetScript("OnClick", function()
    pcall(sync)
  end)

  local laterButton = CreateFrame("Button", nil, frame, "UIPanelButtonTemplate")
  laterButton:SetSize(80, 22)
  laterButton:SetPoint("LEFT", syncButton, "RIGHT", 6, 0)
  laterButton:SetText("Later")
  laterButton:SetScript("OnClick", function()
    pcall(hidePanel)
  end)

  local hint = frame:CreateFontString(nil, "OVERLAY", "GameFontDisableSmall")
  hint:SetPoint("BOTTOMRIGHT", -12, 15)
  hint:SetText("/tc remind off")

  frame:Hide()
  panel, panelText = frame, body
  return panel
end

-- Gives up quietly at the first unmet condition; the moments stay queued for
-- the next chance.
local function flush()
  if #pending == 0 or not remindOn() or inCombat() or inInstance() then
    return
  end
  local shownAt = now()
  if shownAt - lastShown < REMIND_GAP then
    return
  end
  if not buildPanel() then
    return
  end
  local lines = {}
  for i = 1, min(#pending, MAX_LINES) do
    lines[i] = pending[i]
  end
  if #pending > MAX_LINES then
    lines[MAX_LINES] = lines[MAX_LINES] .. " and " .. (#pending - MAX_LINES) .. " more"
  end
  panelText:SetText(concat(lines, "\n") .. "\n" .. SYNC_LINE)
  panel:SetHeight(76 + 12 * #lines)
  panel:Show()
  lastShown = shownAt
  pending = {}
  after(REMIND_SHOW, function()
    if now() - lastShown >= REMIND_SHOW - 1 then
      hidePanel()
    end
  end)
end

-- Moments that come together (a turn-in that also levels the character)
-- share one panel.
local function remind(msg)
  if not remindOn() then
    return
  end
  pending[#pending + 1] = msg
  if not after(GATHER_DELAY, flush) then
    flush()
  end
end

-- Keyed by skill line id, which names the profession in any game language,
-- or else by name; the order follows the game's list.
local function currentCaps()
  local caps, order = {}, {}
  for _, entry in ipairs(professions()) do
    local key = entry.line
    if key == nil then
      key = entry.name
    end
    if key ~= nil then
      if caps[key] == nil then
        order[#order + 1] = key
      end
      caps[key] = { name = text(entry.name) or "A profession", max = tonumber(entry.max) or 0 }
    end
  end
  return caps, order
end

local function professionCheck()
  local caps, order = currentCaps()
  if profCaps then
    for _, key in ipairs(order) do
      local current, before = caps[key], profCaps[key]
      if before == nil then
        remind(current.name .. " learned")
      elseif current.max > before.max then
        remind(current.name .. ": new rank trained")
      end
    end
  end
  profCaps = caps
end

local function enteringWorld()
  local inside = inInstance()
  if wasInDungeon and not inside and now() - dungeonSince >= DUNGEON_RUN then
    remind("Dungeon run finished")
  end
  if inside and not wasInDungeon then
    dungeonSince = now()
  end
  wasInDungeon = inside
  if not inside then
    flush()
  end
end

local QUEST_MOMENTS = { dungeon = "Dungeon quest done: ", elite = "Elite quest done: " }

local MOMENTS = {
  PLAYER_LOGIN = function()
    profCaps = currentCaps()
    wasInDungeon = inInstance()
  end,
  PLAYER_LEVEL_UP = function(level)
    level = plain(level)
    if level ~= nil then
      remind("Level " .. tostring(level) .. "!")
    else
      remind("Level up!")
    end
  end,
  QUEST_TURNED_IN = function(questId)
    local id = plain(questId)
    local prefix = id ~= nil and QUEST_MOMENTS[questKinds[id]] or nil
    if prefix then
      remind(prefix .. (text(questTitles[id]) or "a quest"))
    end
  end,
  PLAYER_ENTERING_WORLD = enteringWorld,
  SKILL_LINES_CHANGED = professionCheck,
  PLAYER_REGEN_ENABLED = flush,
}

local function command(msg)
  msg = plain(msg)
  local arg = string.match(string.lower(type(msg) == "string" and msg or ""), "^%s*(.-)%s*$")
  if type(DadideviViradorozSyncDB) ~= "table" then
    DadideviViradorozSyncDB = {}
  end
  local db = DadideviViradorozSyncDB
  if type(db.settings) ~= "table" then
    db.settings = {}
  end
  if arg == "remind off" then
    db.settings.remind = false
    hidePanel()
    say("sync reminders are off. /tc remind on to turn them back on.")
  elseif arg == "remind on" then
    db.settings.remind = true
    say("sync reminders are on.")
  elseif arg == "sync" then
    sync()
  else
    say(HELP)
  end
end

local function listen(events, handle)
  if not has(CreateFrame) then
    return
  end
  local frame = CreateFrame("Frame")
  frame:SetScript("OnEvent", function(_, event, ...)
    pcall(function(...)
      handle(plain(event), ...)
    end, ...)
  end)
  -- An older client refuses events it does not know; the others still count.
  for _, event in ipairs(events) do
    pcall(frame.RegisterEvent, frame, event)
  end
end

pcall(function()
  if type(SlashCmdList) ~= "table" then
    return
  end
  SLASH_DADIDEVIVIRADOROZSYNC1 = "/tcsync"
  SlashCmdList.DADIDEVIVIRADOROZSYNC = function()
    pcall(sync)
  end
  SLASH_DADIDEVIVIRADOROZ1 = "/tc"
  SlashCmdList.DADIDEVIVIRADOROZ = function(msg)
    pcall(command, msg)
  end
end)

pcall(listen, {
  "PLAYER_LOGIN",
  "PLAYER_LEVEL_UP",
  "QUEST_TURNED_IN",
  "PLAYER_ENTERING_WORLD",
  "SKILL_LINES_CHANGED",
  "PLAYER_REGEN_ENABLED",
}, function(event, ...)
  local handler = MOMENTS[event]
  if handler then
    handler(...)
  end
end)

--------------------------------------------------------------------------------
-- Events
--------------------------------------------------------------------------------

local SNAPSHOT_DELAYS = {
  PLAYER_LOGIN = 5,
  PLAYER_LEVEL_UP = 2,
  QUEST_TURNED_IN = 2,
  SKILL_LINES_CHANGED = 3,
}

local snapshotPending = false

-- A run of events (skill-ups while crafting) yields one snapshot, taken once
-- the game has settled; later events neither add nor move it.
local function delayedSnapshot(delay)
  if snapshotPending then
    return
  end
  snapshotPending = true
  local scheduled = after(delay, function()
    snapshotPending = false
    snapshot()
  end)
  if not scheduled then
    snapshotPending = false
    pcall(snapshot)
  end
end

local function onEvent(event, ...)
  local observe = OBSERVE[event]
  if observe then
    pcall(observe, ...)
  end
  if event == "PLAYER_LOGOUT" then
    pcall(snapshot)
  elseif SNAPSHOT_DELAYS[event] then
    delayedSnapshot(SNAPSHOT_DELAYS[event])
  end
end

pcall(listen, {
  "PLAYER_LOGIN",
  "PLAYER_ENTERING_WORLD",
  "QUEST_ACCEPTED",
  "QUEST_TURNED_IN",
  "QUEST_COMPLETE",
  "QUEST_LOG_UPDATE",
  "LOOT_OPENED",
  "PLAYER_TARGET_CHANGED",
  "NAME_PLATE_UNIT_ADDED",
  "PLAYER_LEVEL_UP",
  "SKILL_LINES_CHANGED",
  "PLAYER_LOGOUT",
}, onEvent)
