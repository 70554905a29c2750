local Game = require("support.game")

local PREFIX = "|cffe6b450Tolmarin Dezezaviv:|r "
local OFF = PREFIX .. "sync reminders are off. /tc remind on to turn them back on."
local ON = PREFIX .. "sync reminders are on."
local HELP = PREFIX .. "/tcsync syncs now (reloads your interface). "
  .. "/tc remind on|off shows or hides the reminder after big moments."

describe("slash commands", function()
  local cases = {
    { line = "/tc remind off", remind = false, chat = { OFF } },
    { line = "/tc Remind Off ", remind = false, chat = { OFF } },
    { line = "/tc \t remind on  ", remind = true, chat = { ON } },
    { line = "/tc REMIND ON", remind = true, chat = { ON } },
    { line = "/tc remind  off", chat = { HELP } },
    { line = "/tc remind", chat = { HELP } },
    { line = "/tc", chat = { HELP } },
    { line = "/tc help", chat = { HELP } },
    { line = "/tc sync", chat = {}, reloads = 1 },
    { line = "/TC Sync", chat = {}, reloads = 1 },
    { line = "/tcsync", chat = {}, reloads = 1 },
    { line = "/tcsync remind off", chat = {}, reloads = 1 },
  }
  for _, case in ipairs(cases) do
    it(string.format("%q", case.line) .. " answers as it should", function()
      local game = Game.new():login()
      assert.is_true(game:slash(case.line))
      assert.same(case.chat, game.chat)
      assert.equal(case.reloads or 0, game.reloads)
      assert.equal(case.reloads and "C_UI.Reload", game.reloadedBy)
      local settings = game:db() and game:db().settings
      assert.equal(case.remind, settings and settings.remind)
      assert.same({}, game.errors)
    end)
  end

  it("/tc creates the saved variable and its settings whatever the command", function()
    local game = Game.new():load()
    game:slash("/tc")
    assert.same({ settings = {} }, game:db())
  end)

  it("/tc remind off hides a panel that is up", function()
    local game = Game.new():login()
    game:fire("PLAYER_LEVEL_UP", 13)
    game:advance(3)
    local panel = game:frameNamed("DadideviViradorozReminder")
    assert.is_true(panel:IsShown())
    game:slash("/tc remind off")
    assert.is_false(panel:IsShown())
  end)

  it("reload through ReloadUI on a client without C_UI", function()
    local game = Game.new():remove("C_UI"):login()
    game:slash("/tcsync")
    assert.same({ 1, "ReloadUI" }, { game.reloads, game.reloadedBy })
  end)

  it("do nothing harmful on a client without a chat frame or any reload", function()
    local game = Game.new():remove("DEFAULT_CHAT_FRAME", "C_UI", "ReloadUI"):login()
    game:slash("/tc")
    game:slash("/tcsync")
    assert.same({}, game.errors)
    assert.same({}, game.chat)
  end)

  it("are the only slash entries and globals the add-on defines", function()
    local game = Game.new()
    local before = {}
    for k in pairs(game.env) do
      before[k] = true
    end
    game:login()
    game:fire("PLAYER_LEVEL_UP", 13)
    game:advance(3)
    game:slash("/tc remind on")
    game:fire("PLAYER_LOGOUT")
    local added = {}
    for k in pairs(game.env) do
      if not before[k] then
        added[#added + 1] = k
      end
    end
    table.sort(added)
    assert.same({
      "DadideviViradorozReminder", "DadideviViradorozSyncDB",
      "SLASH_DADIDEVIVIRADOROZ1", "SLASH_DADIDEVIVIRADOROZSYNC1",
    }, added)
    local commands = {}
    for k in pairs(game.env.SlashCmdList) do
      commands[#commands + 1] = k
    end
    table.sort(commands)
    assert.same({ "DADIDEVIVIRADOROZ", "DADIDEVIVIRADOROZSYNC" }, commands)
    assert.same({ "/tc", "/tcsync" }, { game.env.SLASH_DADIDEVIVIRADOROZ1, game.env.SLASH_DADIDEVIVIRADOROZSYNC1 })
  end)
end)
