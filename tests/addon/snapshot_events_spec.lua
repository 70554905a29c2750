local Game = require("support.game")

-- Counts snapshots by the one game call only a snapshot makes.
local function counting(game)
  local times = {}
  local xp = game.env.UnitXP
  game.env.UnitXP = function(...)
    times[#times + 1] = game:time() - Game.START
    return xp(...)
  end
  return times
end

describe("snapshot events", function()
  it("coalesce three skill-ups within a second into one snapshot three seconds after the first", function()
    local game = Game.new():load()
    local times = counting(game)
    game:fire("SKILL_LINES_CHANGED")
    game:advance(0.4):fire("SKILL_LINES_CHANGED")
    game:advance(0.5):fire("SKILL_LINES_CHANGED")
    game:advance(30)
    assert.same({ 3 }, times)
    assert.equal(Game.START + 3, game:character("Emberfall-Arin Vale").updated)
  end)

  it("take one snapshot five seconds after login when a level-up follows two seconds later", function()
    local game = Game.new()
    local times = counting(game)
    game:login()
    game:advance(2):fire("PLAYER_LEVEL_UP", 13)
    game:advance(30)
    assert.same({ 5 }, times)
  end)

  local delays = {
    { event = "PLAYER_LOGIN", delay = 5 },
    { event = "PLAYER_LEVEL_UP", delay = 2, args = { 13 } },
    { event = "QUEST_TURNED_IN", delay = 2, args = { 100, 500, 20 } },
    { event = "SKILL_LINES_CHANGED", delay = 3 },
  }
  for _, case in ipairs(delays) do
    it("wait " .. case.delay .. " seconds after " .. case.event .. ", then accept a new one", function()
      local game = Game.new():load()
      local times = counting(game)
      game:fire(case.event, unpack(case.args or {}))
      game:advance(case.delay - 0.01)
      assert.same({}, times)
      game:advance(0.01)
      assert.same({ case.delay }, times)
      game:fire(case.event, unpack(case.args or {}))
      game:advance(case.delay)
      assert.same({ case.delay, 2 * case.delay }, times)
    end)
  end

  it("take the logout snapshot at once, beside a pending one", function()
    local game = Game.new()
    local times = counting(game)
    game:login()
    game:advance(1)
    game.player.level = 13
    game:fire("PLAYER_LOGOUT")
    assert.same({ 1 }, times)
    assert.equal(13, game:character("Emberfall-Arin Vale").level)
  end)

  it("take a logout snapshot without any earlier one", function()
    local game = Game.new():load()
    game:advance(42)
    game:fire("PLAYER_LOGOUT")
    assert.equal(Game.START + 42, game:character("Emberfall-Arin Vale").updated)
  end)

  it("snapshot at once on a client without C_Timer.After", function()
    local game = Game.new():remove("C_Timer.After")
    local times = counting(game)
    game:login()
    game:fire("SKILL_LINES_CHANGED")
    game:fire("SKILL_LINES_CHANGED")
    assert.same({ 0, 0, 0 }, times)
  end)

  it("snapshot at once when C_Timer.After fails, and keep working", function()
    local game = Game.new():throw("C_Timer.After")
    local times = counting(game)
    game:login()
    game:advance(1):fire("PLAYER_LEVEL_UP", 13)
    assert.same({ 0, 1 }, times)
    assert.same({}, game.errors)
  end)

  it("recover after a delayed snapshot that failed", function()
    local game = Game.new():load()
    local xp = game.env.UnitXP
    game:throw("UnitXP")
    game:fire("PLAYER_LEVEL_UP", 13)
    game:advance(2)
    assert.is_nil(game:db())
    game.env.UnitXP = xp
    game:fire("PLAYER_LEVEL_UP", 14)
    game:advance(2)
    assert.equal(3400, game:character("Emberfall-Arin Vale").xp)
    assert.same({}, game.errors)
  end)
end)
