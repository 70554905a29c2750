-- The add-on runs in the game's Lua 5.1 with the game's own globals; the
-- tests and the benchmark run on the same Lua with busted.
std = "lua51"
max_line_length = 120

-- What the game provides to add-ons, and only the parts the add-on reads.
local game_globals = {
  "BackdropTemplateMixin", "C_Item", "C_Map", "C_QuestLog", "C_Timer", "C_UI", "CreateFrame", "DEFAULT_CHAT_FRAME",
  "GetInstanceInfo", "GetItemInfo", "GetLocale", "GetLootSlotLink", "GetLootSourceInfo", "GetNumLootItems",
  "GetNumQuestChoices", "GetNumQuestLeaderBoards", "GetNumQuestLogEntries", "GetNumQuestRewards", "GetNumSkillLines",
  "GetProfessionInfo", "GetProfessions", "GetQuestID", "GetQuestItemLink", "GetQuestLogLeaderBoard",
  "GetQuestLogTitle", "GetQuestTagInfo", "GetQuestsCompleted", "GetRealZoneText", "GetRealmName", "GetSkillLineInfo",
  "InCombatLockdown", "IsInInstance", "ReloadUI", "UIParent", "UnitClass", "UnitClassification", "UnitExists",
  "UnitFactionGroup", "UnitGUID", "UnitLevel", "UnitName", "UnitRace", "UnitXP", "UnitXPMax", "issecretvalue", "time",
}

files["addon/"] = {
  read_globals = game_globals,
  -- The only globals the add-on may define: its saved variable and its
  -- slash-command entries (the reminder frame's name is set by the game).
  globals = {
    "DadideviViradorozSyncDB",
    "SLASH_DADIDEVIVIRADOROZSYNC1",
    "SLASH_DADIDEVIVIRADOROZ1",
    SlashCmdList = {
      fields = {
        DADIDEVIVIRADOROZSYNC = { read_only = false },
        DADIDEVIVIRADOROZ = { read_only = false },
      },
    },
  },
}

files["tests/addon/"] = { std = "+busted" }
files["bench/"] = {}
