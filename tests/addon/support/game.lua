-- A simulated World of Warcraft client for running the real add-on file.
--
-- Each Game.new() is a fresh client: its own global environment for the
-- add-on, its own frames, clock and timers, chat frame and reload counter.
-- What the game functions answer comes from plain tables on the game object
-- (game.player, game.questLog, game.map, ...), which a test sets before or
-- between events. Any game function can be removed (an older client) or made
-- to throw; errors that escape the add-on into the game are collected in
-- game.errors instead of being raised, the way the game reports them, and
-- errors the add-on catches itself are listed in game.swallowed.
--
-- Like the game, the saved variable is restored after the add-on file has
-- run and before PLAYER_LOGIN, and written out as text at logout.
--
-- By default the client offers every function and event the simulation
-- implements, a superset of any real client. Game.new{ flavour = "retail" }
-- (or "classic", "classic_era", see support/flavours.lua, or a flavour table
-- of the same form) keeps only what that client really has: the add-on then
-- fails (into game.swallowed) when it calls a function the client lacks, and
-- firing an event the client lacks fails the test.

local frames = require("support.frames")
local api = require("support.api")
local saved_file = require("support.saved_file")
local flavours = require("support.flavours")

local Game = {}
Game.__index = Game

local here = debug.getinfo(1, "S").source:match("^@(.*)/[^/]*$") or "."
Game.ADDON_DIR = here .. "/../../../addon"
Game.ADDON_FILE = Game.ADDON_DIR .. "/DadideviViradorozSync.lua"
Game.SAVED_VARIABLE = "DadideviViradorozSyncDB"
Game.START = 1700000000

-- Events the simulated client knows; firing any other is a mistake in a test.
Game.EVENTS = {
  "ADDON_LOADED", "PLAYER_LOGIN", "PLAYER_ENTERING_WORLD", "PLAYER_LOGOUT", "PLAYER_LEVEL_UP",
  "SKILL_LINES_CHANGED", "QUEST_ACCEPTED", "QUEST_TURNED_IN", "QUEST_COMPLETE", "QUEST_LOG_UPDATE",
  "LOOT_OPENED", "PLAYER_TARGET_CHANGED", "NAME_PLATE_UNIT_ADDED", "PLAYER_REGEN_ENABLED",
  "PLAYER_REGEN_DISABLED",
}

-- Hidden values: opaque objects that fail loudly when the add-on uses them
-- for anything but handing them to issecretvalue.
local secrets = setmetatable({}, { __mode = "k" })
local function refuse()
  error("attempt to use a secret value", 2)
end
local secretMeta = {
  __index = refuse, __newindex = refuse, __call = refuse, __concat = refuse,
  __lt = refuse, __le = refuse, __add = refuse, __sub = refuse, __mul = refuse,
  __div = refuse, __unm = refuse, __mod = refuse, __pow = refuse,
  __tostring = function() return "<secret>" end,
}

function Game.secret(v)
  local s = setmetatable({ hidden = v }, secretMeta)
  secrets[s] = true
  return s
end

function Game.isSecret(v)
  return secrets[v] == true
end

function Game.itemLink(id, name)
  return "|cffffffff|Hitem:" .. id .. "::::::::20:::::|h[" .. (name or ("Item " .. id)) .. "]|h|r"
end

function Game.creatureGuid(npc, kind)
  return (kind or "Creature") .. "-0-4372-0-8-" .. npc .. "-00004A3D1C"
end

local function defaults()
  return {
    player = {
      first = "Arin", surname = "Vale", realm = "Emberfall", guid = "Player-4372-0A1B2C3D",
      level = 12, xp = 3400, xpMax = 8800,
      className = "Warrior", class = "WARRIOR", raceName = "Human", race = "Human",
      faction = "Alliance", factionName = "Alliance",
    },
    units = {},
    -- Modern professions by slot 1..6 (holes allowed), classic skill lines.
    professions = {},
    skillLines = {},
    completed = {},
    questLog = {},
    questTitles = {},
    questTags = {},
    items = {},
    questWindow = nil,
    lootSlots = {},
    instance = { inside = false, kind = "none", name = "Eastern Kingdoms", id = 0 },
    map = nil,
    inCombat = false,
    locale = "enUS",
  }
end

-- config: optional table merged over the defaults; config.saved is the text
-- of a saved-variables file (or a table) restored at load.
function Game.new(config)
  local game = setmetatable(defaults(), Game)
  game.now = Game.START
  game.timers = {}
  game.timerSeq = 0
  game.errors = {}
  game.swallowed = {}
  game.chat = {}
  game.printed = {}
  game.reloads = 0
  game.frames = {}
  game.unknownEvents = {}
  game.loaded = false
  for k, v in pairs(config or {}) do
    game[k] = v
  end
  game.known = {}
  for _, e in ipairs(Game.EVENTS) do
    game.known[e] = true
  end
  game.env = api.environment(game, frames)
  if game.flavour ~= nil then
    game:restrict(game.flavour)
  end
  return game
end

local function set(list)
  local s = {}
  for _, v in ipairs(list) do
    s[v] = true
  end
  return s
end

-- Removes every function and event the flavour's client does not have. A
-- name in the flavour that the simulation lacks is a mistake in the data.
function Game:restrict(flavour)
  if type(flavour) ~= "table" then
    flavour = assert(flavours[flavour], "no flavour " .. tostring(flavour))
  end
  local offered = set(self:functionPaths())
  for _, path in ipairs(flavour.functions) do
    assert(offered[path], "the simulated client has no function " .. path)
  end
  local keep = set(flavour.functions)
  for path in pairs(offered) do
    if not keep[path] then
      self:remove(path)
    end
  end
  for _, e in ipairs(flavour.events) do
    assert(self.known[e], "the simulated client has no event " .. e)
  end
  self.known = set(flavour.events)
  self.flavour = flavour
  return self
end

-- Runs fn(...) the way the game runs add-on code: an error is recorded, not
-- raised.
function Game:protect(where, fn, ...)
  local ok, err = pcall(fn, ...)
  if not ok then
    self.errors[#self.errors + 1] = where .. ": " .. tostring(err)
  end
  return ok
end

function Game:time()
  return math.floor(self.now)
end

-- Runs the add-on file, then restores the saved variable as the game does.
function Game:load()
  assert(not self.loaded, "the add-on is already loaded")
  local chunk = assert(loadfile(Game.ADDON_FILE))
  setfenv(chunk, self.env)
  self:protect("loading the add-on", chunk, "DadideviViradorozSync", {})
  local saved = self.saved
  if type(saved) == "string" then
    saved = saved_file.read(saved, Game.SAVED_VARIABLE)
  end
  self.env[Game.SAVED_VARIABLE] = saved
  self.loaded = true
  self:fire("ADDON_LOADED", "DadideviViradorozSync")
  return self
end

-- Loads the add-on and enters the world as a fresh login does.
function Game:login()
  if not self.loaded then
    self:load()
  end
  self:fire("PLAYER_LOGIN")
  self:fire("PLAYER_ENTERING_WORLD", true, false)
  return self
end

function Game:fire(event, ...)
  assert(self.known[event], "the simulated client has no event " .. tostring(event))
  local list = {}
  for _, frame in ipairs(self.frames) do
    list[#list + 1] = frame
  end
  for _, frame in ipairs(list) do
    local script = frame.scripts.OnEvent
    if frame.events[event] and script then
      self:protect(event, script, frame, event, ...)
    end
  end
end

-- QUEST_ACCEPTED as the client sends it: the id alone, or the log index and
-- then the id (the superset client sends the latter).
function Game:acceptQuest(logIndex, id)
  local payload = self.flavour and self.flavour.questAccepted or { "questLogIndex", "questID" }
  local values = { questLogIndex = logIndex, questID = id }
  local args = {}
  for i, name in ipairs(payload) do
    args[i] = assert(values[name], "no value for " .. name)
  end
  self:fire("QUEST_ACCEPTED", unpack(args, 1, #payload))
end

function Game:after(delay, fn)
  assert(type(delay) == "number" and type(fn) == "function", "Usage: C_Timer.After(seconds, callback)")
  self.timerSeq = self.timerSeq + 1
  self.timers[#self.timers + 1] = { at = self.now + delay, seq = self.timerSeq, fn = fn }
end

function Game:pendingTimers()
  return #self.timers
end

-- Moves the clock on, running every timer that comes due on the way, in the
-- order they come due.
function Game:advance(seconds)
  local target = self.now + seconds
  while true do
    local best, at
    for i, timer in ipairs(self.timers) do
      if timer.at <= target then
        local b = best and self.timers[best]
        if not b or timer.at < b.at or (timer.at == b.at and timer.seq < b.seq) then
          best, at = i, timer.at
        end
      end
    end
    if not best then
      break
    end
    local timer = table.remove(self.timers, best)
    self.now = at
    self:protect("timer", timer.fn)
  end
  self.now = target
  return self
end

-- Types a chat line such as "/tc remind off".
function Game:slash(line)
  local command, rest = line:match("^(/%S+)%s?(.*)$")
  assert(command, "not a slash command: " .. line)
  local list = self.env.SlashCmdList
  for key, handler in pairs(list or {}) do
    local i = 1
    while self.env["SLASH_" .. key .. i] do
      if self.env["SLASH_" .. key .. i]:lower() == command:lower() then
        self:protect(command, handler, rest, nil)
        return true
      end
      i = i + 1
    end
  end
  return false
end

function Game:click(button)
  local script = button.scripts.OnClick
  assert(script, "the button has no click handler")
  self:protect("click", script, button, "LeftButton", false)
end

function Game:frameNamed(name)
  return self.env[name]
end

-- Finds a path such as "C_Map.GetBestMapForUnit" in the add-on's globals.
local function locate(env, path)
  local holder, key = env, path
  local dot = path:find(".", 1, true)
  if dot then
    holder, key = env[path:sub(1, dot - 1)], path:sub(dot + 1)
    assert(type(holder) == "table", "no namespace for " .. path)
  end
  return holder, key
end

-- An older client: the function (or namespace) does not exist.
function Game:remove(...)
  for _, path in ipairs({ ... }) do
    local holder, key = locate(self.env, path)
    holder[key] = nil
  end
  return self
end

-- A game function that fails whenever it is called.
function Game:throw(...)
  for _, path in ipairs({ ... }) do
    local holder, key = locate(self.env, path)
    assert(holder[key] ~= nil, "no game function " .. path)
    holder[key] = function()
      error("simulated failure in " .. path)
    end
  end
  return self
end

-- Every game function and namespace the simulated client offers, by path.
function Game:functionPaths()
  return api.paths(self.env)
end

function Game:db()
  return self.env[Game.SAVED_VARIABLE]
end

function Game:character(key)
  local db = self:db()
  return db and db.characters and db.characters[key]
end

function Game:observations(kind)
  local db = self:db()
  local o = db and db.observations
  if kind then
    return o and o[kind]
  end
  return o
end

-- The saved file's text, as the game writes it at logout.
function Game:savedText()
  return saved_file.serialize(Game.SAVED_VARIABLE, self:db())
end

-- Logs out: the add-on sees PLAYER_LOGOUT, then the game writes the file.
-- Returns the file's text; writes it to path when one is given.
function Game:logout(path)
  self:fire("PLAYER_LOGOUT")
  if path then
    return saved_file.write(path, Game.SAVED_VARIABLE, self:db())
  end
  return self:savedText()
end

return Game
