local Game = require("support.game")

local function read(path)
  local file = assert(io.open(path, "rb"))
  local text = file:read("*a")
  file:close()
  return text
end

describe("the add-on's files", function()
  it("are tested on the game's Lua 5.1", function()
    assert.equal("Lua 5.1", _VERSION)
  end)

  -- The companion app puts each client's own number on the Interface line; the
  -- list stands where it cannot tell the client's version, and in the file a
  -- player copies by hand.
  it("have the exact .toc the game and the companion app read", function()
    assert.equal(table.concat({
      "## Interface: 16001, 120105, 50503, 11508",
      "## Title: Tolmarin Dezezaviv Sync",
      "## Notes: Saves your character's level, XP, professions and completed quests so tolmarin.example can sync them."
        .. " Shows nothing in game.",
      "## Author: Tolmarin Dezezaviv",
      "## Version: 1.3.1",
      "## SavedVariables: DadideviViradorozSyncDB",
      "",
      "DadideviViradorozSync.lua",
      "",
    }, "\n"), read(Game.ADDON_DIR .. "/DadideviViradorozSync.toc"))
  end)

  it("agree on the add-on's version, and the .lua has line feeds only", function()
    local toc = read(Game.ADDON_DIR .. "/DadideviViradorozSync.toc")
    local lua = read(Game.ADDON_FILE)
    local tocVersion = toc:match("\n## Version: ([^\n]*)\n")
    local luaVersions = {}
    for v in lua:gmatch('\nlocal ADDON_VERSION = "([^"]*)"\n') do
      luaVersions[#luaVersions + 1] = v
    end
    assert.same({ tocVersion }, luaVersions)
    assert.is_nil(lua:find("\r", 1, true))
    assert.is_nil(toc:find("[\r\128-\255]"))
  end)
end)
