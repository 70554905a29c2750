local Game = require("support.game")
local session = require("support.session")

-- Plays the ordinary session plus the slash commands and panel buttons.
local function playAll(game)
  local c = session.prepare(game, "arin")
  session.play(game, c)
  local panel = game:frameNamed("DadideviViradorozReminder")
  for _, child in ipairs(panel and panel.children or {}) do
    game:click(child)
  end
  for _, line in ipairs({ "/tc", "/tc remind off", "/tc remind on", "/tc sync", "/tcsync" }) do
    game:slash(line)
  end
  game:fire("PLAYER_LOGOUT")
  return game
end

-- A snapshot reads these itself; when one of them fails, the snapshot is
-- abandoned and the saved variable keeps what it had.
local SNAPSHOT_READS = {
  CreateFrame = true, UnitName = true, GetRealmName = true, UnitGUID = true, UnitLevel = true, UnitXP = true,
  UnitXPMax = true, UnitClass = true, UnitRace = true, UnitFactionGroup = true, GetProfessions = true,
  GetProfessionInfo = true, ["C_QuestLog.GetAllCompletedQuestIDs"] = true, time = true, issecretvalue = true,
}

describe("an ordinary session", function()
  it("runs without a single error, caught or not, and prints nothing but the slash replies", function()
    local game = playAll(Game.new())
    assert.same({}, game.errors)
    assert.same({}, game.swallowed)
    assert.same({}, game.printed)
    assert.equal(3, #game.chat)
    assert.equal(3, game.reloads)
    local record = game:character("Emberfall-Arin Vale")
    assert.equal(18, record.level)
    assert.same({ name = "Mining", line = 186, rank = 70, max = 150 }, record.professions[1])
    for _, kind in ipairs({ "quests", "turnins", "rewards", "items", "loot", "progress", "rares" }) do
      assert.is_not_nil(next(game:observations(kind)), kind)
    end
  end)
end)

describe("a game function that throws", function()
  for _, path in ipairs(Game.new():functionPaths()) do
    it("(" .. path .. ") never escapes into the game" .. (SNAPSHOT_READS[path] and "" or ", and the snapshot is taken"),
      function()
        local game = playAll(Game.new():throw(path))
        assert.same({}, game.errors)
        if not SNAPSHOT_READS[path] then
          assert.is_table(game:character("Emberfall-Arin Vale"))
        end
      end)
  end

  it("inside a widget call of the panel never escapes either", function()
    local game = Game.new()
    local create = game.env.CreateFrame
    game.env.CreateFrame = function(kind, name, ...)
      local frame = create(kind, name, ...)
      if name == "DadideviViradorozReminder" then
        frame.SetFrameStrata = function()
          error("simulated failure in SetFrameStrata")
        end
      end
      return frame
    end
    playAll(game)
    assert.same({}, game.errors)
    assert.is_table(game:character("Emberfall-Arin Vale"))
  end)
end)

describe("hidden values", function()
  -- Every answer of the game and every event argument is hidden; only the
  -- frames, timers and reload stay usable.
  local OPEN = { CreateFrame = true, ["C_Timer.After"] = true, issecretvalue = true, print = true,
    ReloadUI = true, ["C_UI.Reload"] = true }

  local function hideAll(...)
    local out = { n = select("#", ...), ... }
    for i = 1, out.n do
      if out[i] ~= nil then
        out[i] = Game.secret(out[i])
      end
    end
    return unpack(out, 1, out.n)
  end

  it("are never stored nor used, even when everything is hidden", function()
    local game = Game.new()
    session.prepare(game, "arin")
    for _, path in ipairs(game:functionPaths()) do
      if not OPEN[path] then
        local holder, key = game.env, path
        local dot = path:find(".", 1, true)
        if dot then
          holder, key = game.env[path:sub(1, dot - 1)], path:sub(dot + 1)
        end
        local f = holder[key]
        holder[key] = function(...)
          return hideAll(f(...))
        end
      end
    end
    local fire = game.fire
    game.fire = function(self, event, ...)
      return fire(self, event, hideAll(...))
    end
    playAll(game)
    assert.same({}, game.errors)
    assert.same({}, game.swallowed)
    local db = game:db()
    assert.is_nil(db.characters)
    assert.has_no.errors(function()
      game:savedText()
    end)
  end)
end)

describe("an older client", function()
  it("missing most functions still loads and snapshots what it can", function()
    local game = Game.new()
    local keep = { CreateFrame = true, UnitGUID = true, UnitLevel = true, time = true }
    for _, path in ipairs(game:functionPaths()) do
      if not keep[path] then
        game:remove(path)
      end
    end
    game:remove("C_Map", "C_QuestLog", "C_Timer", "C_UI", "SlashCmdList", "DEFAULT_CHAT_FRAME", "UIParent")
    playAll(game)
    assert.same({}, game.errors)
    local db = game:db()
    assert.same({ 1, "1.3.1" }, { db.version, db.addon })
    assert.same({ ["Player-4372-0A1B2C3D"] = { level = 18, professions = {}, completed = {}, updated = game:time() } },
      db.characters)
    assert.same({ t = Game.START + 12 }, db.observations.quests[166])
  end)

  it("that refuses events it does not know still loads and uses the others", function()
    local game = Game.new()
    game.unknownEvents = { NAME_PLATE_UNIT_ADDED = true, QUEST_TURNED_IN = true, SKILL_LINES_CHANGED = true }
    game:login()
    game:advance(5)
    assert.same({}, game.errors)
    assert.is_table(game:character("Emberfall-Arin Vale"))
  end)
end)
