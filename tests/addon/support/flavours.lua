-- The game clients the add-on meets, as facts about their Lua interface.
--
-- Source: the game's published interface resources dump (the repository
-- Ketho/BlizzardInterfaceResources, which lists what each client build
-- offers to add-ons): Resources/GlobalAPI.lua for the C functions, namespaced
-- ones included ("C_QuestLog.GetInfo"), Resources/FrameXML.lua for globals
-- defined in Blizzard's own Lua (print, ReloadUI) and Resources/Events.lua for
-- the events. Each flavour names the dump's branch, client version, build and
-- commit it was read from.
--
-- Only names the simulated client (support/api.lua) implements are listed:
-- for each flavour, those of them its dump holds, and nothing else. A name the
-- simulation offers and a flavour does not list is absent from that flavour's
-- client. Plain tables the add-on reads (UIParent, DEFAULT_CHAT_FRAME,
-- SlashCmdList, BackdropTemplateMixin) are in every flavour and not listed.
--
-- questAccepted is the payload of QUEST_ACCEPTED, which differs between the
-- clients; it comes from Blizzard's API documentation and the quest log
-- frames of each client's own interface code (the repository
-- Gethe/wow-ui-source), which read its first value as a log index on the
-- classic clients.

local function words(text)
  local list = {}
  for word in string.gmatch(text, "%S+") do
    list[#list + 1] = word
  end
  return list
end

-- Every event the simulated client knows is in all three dumps.
local EVENTS = words [[
  ADDON_LOADED LOOT_OPENED NAME_PLATE_UNIT_ADDED PLAYER_ENTERING_WORLD PLAYER_LEVEL_UP PLAYER_LOGIN
  PLAYER_LOGOUT PLAYER_REGEN_DISABLED PLAYER_REGEN_ENABLED PLAYER_TARGET_CHANGED QUEST_ACCEPTED QUEST_COMPLETE
  QUEST_LOG_UPDATE QUEST_TURNED_IN SKILL_LINES_CHANGED
]]

local M = {}

M.NAMES = { "retail", "classic", "classic_era" }

M.retail = {
  name = "retail",
  branch = "mainline",
  version = "11.0.5",
  build = 57212,
  commit = "e27bca39319c89e6469182a03e882f57781273f5",
  functions = words [[
    C_Item.GetItemInfo C_Map.GetBestMapForUnit C_Map.GetMapInfo C_Map.GetPlayerMapPosition
    C_QuestLog.GetAllCompletedQuestIDs C_QuestLog.GetInfo C_QuestLog.GetNumQuestLogEntries
    C_QuestLog.GetQuestObjectives C_QuestLog.GetQuestTagInfo C_QuestLog.GetTitleForQuestID C_Timer.After
    C_UI.Reload CreateFrame GetInstanceInfo GetLocale GetLootSlotLink GetLootSourceInfo GetNumLootItems
    GetNumQuestChoices GetNumQuestLeaderBoards GetNumQuestRewards GetProfessionInfo GetProfessions GetQuestID
    GetQuestItemLink GetQuestLogLeaderBoard GetRealZoneText GetRealmName GetTime InCombatLockdown IsInInstance
    ReloadUI UnitClass UnitClassification UnitExists UnitFactionGroup UnitGUID UnitLevel UnitName UnitRace UnitXP
    UnitXPMax print time
  ]],
  events = EVENTS,
  questAccepted = { "questID" },
}

-- Progression Classic, at the time of the dump Cataclysm Classic.
M.classic = {
  name = "classic",
  branch = "cata",
  version = "4.4.0",
  build = 54737,
  commit = "92bce12bb28f6edab9028e9a28969eab926fedd7",
  functions = words [[
    C_Item.GetItemInfo C_Map.GetBestMapForUnit C_Map.GetMapInfo C_Map.GetPlayerMapPosition C_QuestLog.GetQuestInfo
    C_QuestLog.GetQuestObjectives C_Timer.After C_UI.Reload CreateFrame GetInstanceInfo GetLocale GetLootSlotLink
    GetLootSourceInfo GetNumLootItems GetNumQuestChoices GetNumQuestLeaderBoards GetNumQuestLogEntries
    GetNumQuestRewards GetNumSkillLines GetProfessionInfo GetProfessions GetQuestID GetQuestItemLink
    GetQuestLogLeaderBoard GetQuestLogTitle GetQuestTagInfo GetQuestsCompleted GetRealZoneText GetRealmName
    GetSkillLineInfo GetTime InCombatLockdown IsInInstance ReloadUI UnitClass UnitClassification UnitExists
    UnitFactionGroup UnitGUID UnitLevel UnitName UnitRace UnitXP UnitXPMax print time
  ]],
  events = EVENTS,
  questAccepted = { "questLogIndex", "questID" },
}

M.classic_era = {
  name = "classic_era",
  branch = "vanilla",
  version = "1.15.4",
  build = 57134,
  commit = "e2e726fe12d570cdcfb49a80ce66186f0ad027b5",
  functions = words [[
    C_Item.GetItemInfo C_Map.GetBestMapForUnit C_Map.GetMapInfo C_Map.GetPlayerMapPosition C_QuestLog.GetQuestInfo
    C_QuestLog.GetQuestObjectives C_Timer.After C_UI.Reload CreateFrame GetInstanceInfo GetLocale GetLootSlotLink
    GetLootSourceInfo GetNumLootItems GetNumQuestChoices GetNumQuestLeaderBoards GetNumQuestLogEntries
    GetNumQuestRewards GetNumSkillLines GetProfessionInfo GetProfessions GetQuestID GetQuestItemLink
    GetQuestLogLeaderBoard GetQuestLogTitle GetQuestTagInfo GetQuestsCompleted GetRealZoneText GetRealmName
    GetSkillLineInfo GetTime InCombatLockdown IsInInstance ReloadUI UnitClass UnitClassification UnitExists
    UnitFactionGroup UnitGUID UnitLevel UnitName UnitRace UnitXP UnitXPMax print time
  ]],
  events = EVENTS,
  questAccepted = { "questLogIndex", "questID" },
}

-- Functions the simulated client offers although none of the dumps above
-- lists them, and why.
M.EXTRA = {
  issecretvalue = "retail 12.x hides some values from add-ons; newer than the retail dump",
  GetItemInfo = "survives only as a deprecation shim, loaded while a setting is on, and older 1.x clients have it",
}

return M
