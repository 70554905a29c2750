local Game = require("support.game")
local secret = Game.secret

-- Logs in, lets the login snapshot happen and returns the game.
local function played(setup, saved)
  local game = Game.new({ saved = saved })
  if setup then
    setup(game)
  end
  game:login()
  game:advance(5)
  assert.same({}, game.errors)
  return game
end

local function keys(t)
  local list = {}
  for k in pairs(t or {}) do
    list[#list + 1] = k
  end
  table.sort(list)
  return list
end

describe("character keys", function()
  local cases = {
    {
      what = "a first name and a surname on the Tolmarin server",
      setup = function() end,
      key = "Emberfall-Arin Vale",
      fields = { name = "Arin Vale", first = "Arin", surname = "Vale", realm = "Emberfall" },
    },
    {
      what = "another client, where the second value is empty text",
      setup = function(g) g.player.surname = "" end,
      key = "Emberfall-Arin",
      fields = { name = "Arin", first = "Arin", realm = "Emberfall" },
    },
    {
      what = "another client answering no second value",
      setup = function(g) g.player.surname = nil end,
      key = "Emberfall-Arin",
      fields = { name = "Arin", first = "Arin", realm = "Emberfall" },
    },
    {
      what = "a hidden first name",
      setup = function(g) g.player.first = secret("Arin") end,
      key = "Player-4372-0A1B2C3D",
      fields = { surname = "Vale", realm = "Emberfall" },
    },
    {
      what = "a hidden realm",
      setup = function(g) g.player.realm = secret("Emberfall") end,
      key = "Player-4372-0A1B2C3D",
      fields = { name = "Arin Vale", first = "Arin", surname = "Vale" },
    },
    {
      what = "a realm read as empty text",
      setup = function(g) g.player.realm = "" end,
      key = "Player-4372-0A1B2C3D",
      fields = { name = "Arin Vale", first = "Arin", surname = "Vale" },
    },
    {
      what = "a client without GetRealmName",
      setup = function(g) g:remove("GetRealmName") end,
      key = "Player-4372-0A1B2C3D",
      fields = { name = "Arin Vale", first = "Arin", surname = "Vale" },
    },
  }
  for _, case in ipairs(cases) do
    it("keys " .. case.what .. " as " .. case.key, function()
      local game = played(case.setup)
      local db = game:db()
      assert.same({ case.key }, keys(db.characters))
      local record = db.characters[case.key]
      for _, field in ipairs({ "name", "first", "surname", "realm" }) do
        assert.equal(case.fields[field], record[field], field)
      end
      -- What could be read is still there, and the GUID is never a field.
      assert.equal(12, record.level)
      assert.equal("WARRIOR", record.class)
      assert.is_nil(record.guid)
      assert.equal(1, db.version)
      assert.equal("1.3.1", db.addon)
    end)
  end

  local unnamed = {
    { what = "name, realm and GUID are all hidden", setup = function(g)
      g.player.first, g.player.realm, g.player.guid = secret("Arin"), secret("Emberfall"), secret("Player-1")
    end },
    { what = "no name and no GUID can be read", setup = function(g)
      g.player.first = nil
      g:remove("UnitGUID")
    end },
  }
  for _, case in ipairs(unnamed) do
    it("writes nothing at all, not even the version, when " .. case.what, function()
      local game = played(case.setup)
      game:fire("PLAYER_LOGOUT")
      assert.is_nil(game:db())
    end)
  end
end)

describe("the character record", function()
  it("holds every field from the game, with the race and class tokens", function()
    local game = played(function(g)
      g.professions[1] = { name = "Mining", rank = 75, max = 150, line = 186 }
      g.completed = { 30, 5 }
    end)
    assert.same({
      name = "Arin Vale", first = "Arin", surname = "Vale", realm = "Emberfall",
      level = 12, xp = 3400, xpMax = 8800, class = "WARRIOR", race = "Human", faction = "Alliance",
      professions = { { name = "Mining", line = 186, rank = 75, max = 150 } },
      completed = { 5, 30 },
      updated = Game.START + 5,
    }, game:character("Emberfall-Arin Vale"))
  end)

  it("replaces the old record whole, dropping fields not produced this time", function()
    local old = 'DadideviViradorozSyncDB = { characters = { ["Emberfall-Arin Vale"] = '
      .. '{ level = 11, xp = 9, faction = "Horde", extra = "kept?" } } }'
    local game = played(function(g) g.player.xp = secret(1) end, old)
    local record = game:character("Emberfall-Arin Vale")
    assert.equal(12, record.level)
    assert.is_nil(record.xp)
    assert.is_nil(record.extra)
    assert.equal("Alliance", record.faction)
  end)

  it("keeps other characters and the rest of the saved variable", function()
    local old = 'DadideviViradorozSyncDB = { settings = { remind = false }, observations = { quests = {} },'
      .. ' characters = { ["Emberfall-Mira Thorn"] = { level = 30 } } }'
    local game = played(nil, old)
    local db = game:db()
    assert.same({ "Emberfall-Arin Vale", "Emberfall-Mira Thorn" }, keys(db.characters))
    assert.equal(false, db.settings.remind)
    assert.same({}, db.observations.quests)
  end)

  it("replaces a saved variable that is not a table instead of failing for good", function()
    local game = played(nil, 'DadideviViradorozSyncDB = "broken"')
    assert.equal(12, game:character("Emberfall-Arin Vale").level)
  end)
end)

describe("records of add-on versions before 1.3.0", function()
  local mining = { { name = "Mining", line = 186, rank = 75, max = 150 } }
  local herbalism = { { name = "Herbalism", line = 182, rank = 10, max = 75 } }
  local function saved(records)
    local parts = {}
    for key, profs in pairs(records) do
      local list = {}
      for _, p in ipairs(profs) do
        list[#list + 1] = string.format('{ name = %q, line = %d, rank = %d, max = %d }', p.name, p.line, p.rank, p.max)
      end
      parts[#parts + 1] = string.format('[%q] = { level = 3, professions = { %s } }', key, table.concat(list, ", "))
    end
    return "DadideviViradorozSyncDB = { characters = { " .. table.concat(parts, ", ") .. " } }"
  end

  local cases = {
    {
      what = "the legacy list is reused when the game reports none and no new record exists yet",
      before = { ["Emberfall-Arin"] = mining },
      now = {},
      expect = mining,
    },
    {
      what = "the new record's own list wins over the legacy one",
      before = { ["Emberfall-Arin"] = mining, ["Emberfall-Arin Vale"] = herbalism },
      now = {},
      expect = herbalism,
    },
    {
      what = "an existing new record with an empty list is not filled from the legacy one",
      before = { ["Emberfall-Arin"] = mining, ["Emberfall-Arin Vale"] = {} },
      now = {},
      expect = {},
    },
    {
      what = "a list reported by the game is stored as it is",
      before = { ["Emberfall-Arin"] = mining },
      now = herbalism,
      expect = herbalism,
    },
  }
  for _, case in ipairs(cases) do
    it(case.what .. ", and the legacy record is deleted", function()
      local game = played(function(g)
        for i, p in ipairs(case.now) do
          g.professions[i] = p
        end
      end, saved(case.before))
      assert.same({ "Emberfall-Arin Vale" }, keys(game:db().characters))
      assert.same(case.expect, game:character("Emberfall-Arin Vale").professions)
    end)
  end

  it("deletes nothing on a client without surnames, where that key is the character's own", function()
    local game = played(function(g) g.player.surname = "" end,
      saved({ ["Emberfall-Arin"] = mining, ["Emberfall-Arin Vale"] = herbalism }))
    assert.same({ "Emberfall-Arin", "Emberfall-Arin Vale" }, keys(game:db().characters))
    assert.same(mining, game:character("Emberfall-Arin").professions)
    assert.same(herbalism, game:character("Emberfall-Arin Vale").professions)
  end)

  it("leaves the legacy record alone when the snapshot fails halfway", function()
    local game = Game.new({ saved = saved({ ["Emberfall-Arin"] = mining }) })
    game:throw("C_QuestLog.GetAllCompletedQuestIDs")
    game:login():advance(5):fire("PLAYER_LOGOUT")
    assert.same({}, game.errors)
    assert.same({ "Emberfall-Arin" }, keys(game:db().characters))
    assert.is_nil(game:db().version)
  end)

  it("stores an empty list when the game reports none and there is no old list", function()
    local game = played()
    assert.same({}, game:character("Emberfall-Arin Vale").professions)
  end)
end)

describe("professions", function()
  it("reads the modern slots in order, skipping empty slots", function()
    local game = played(function(g)
      g.professions[1] = { name = "Alchemy", rank = 120, max = 150, line = 171 }
      g.professions[4] = { name = "Fishing", rank = 5, max = 75, line = 356 }
      g.professions[5] = { name = "Cooking", rank = 1, max = 75, line = 185 }
      g.skillLines = { { name = "Swords", rank = 60, max = 60 } }
    end)
    assert.same({
      { name = "Alchemy", line = 171, rank = 120, max = 150 },
      { name = "Fishing", line = 356, rank = 5, max = 75 },
      { name = "Cooking", line = 185, rank = 1, max = 75 },
    }, game:character("Emberfall-Arin Vale").professions)
  end)

  it("keeps what can be read of a modern entry and drops one that names nothing or has no rank", function()
    local game = played(function(g)
      g.professions[1] = { name = secret("Alchimie"), rank = 20, max = secret(75), line = 171 }
      g.professions[2] = { name = secret("x"), rank = 3, max = 75, line = secret(1) }
      g.professions[3] = { name = "Archaeology", rank = secret(1), max = 75, line = 794 }
    end)
    assert.same({ { line = 171, rank = 20 } }, game:character("Emberfall-Arin Vale").professions)
  end)

  it("falls back to the classic skill lines, every non-header line with a rank", function()
    local game = played(function(g)
      g:remove("GetProfessions")
      g.skillLines = {
        { name = "Professions", header = true },
        { name = "Tailoring", rank = 50, max = 75 },
        { name = "Weapon Skills", header = true },
        { name = "Swords", rank = 55, max = 60 },
        { name = secret("Hidden"), rank = 1, max = 1 },
        { name = "Unarmed", rank = secret(1), max = 60 },
      }
    end)
    assert.same({
      { name = "Tailoring", rank = 50, max = 75 },
      { name = "Swords", rank = 55, max = 60 },
    }, game:character("Emberfall-Arin Vale").professions)
  end)

  it("uses the classic lines too when the modern form reports nothing", function()
    local game = played(function(g)
      g.skillLines = { { name = "Tailoring", rank = 50, max = 75 } }
    end)
    assert.same({ { name = "Tailoring", rank = 50, max = 75 } }, game:character("Emberfall-Arin Vale").professions)
  end)

  it("stores the old list again when the game reports none at logout", function()
    local game = played(function(g) g.professions[1] = { name = "Mining", rank = 75, max = 150, line = 186 } end)
    game.professions = {}
    game:fire("PLAYER_LOGOUT")
    assert.same({ { name = "Mining", line = 186, rank = 75, max = 150 } },
      game:character("Emberfall-Arin Vale").professions)
  end)
end)

describe("completed quests", function()
  local cases = {
    { what = "the modern id list, unsorted", setup = function(g) g.completed = { 300, 7, 42, 8 } end,
      expect = { 7, 8, 42, 300 } },
    { what = "the classic table of keys", setup = function(g)
      g:remove("C_QuestLog.GetAllCompletedQuestIDs")
      g.completed = { 300, 7, 42, 8 }
    end, expect = { 7, 8, 42, 300 } },
    { what = "a modern list with a hidden id", setup = function(g) g.completed = { 9, secret(5), 2 } end,
      expect = { 2, 9 } },
    { what = "nothing from the modern function", setup = function(g) g.completed = nil end, expect = {} },
    { what = "nothing from the classic function", setup = function(g)
      g:remove("C_QuestLog.GetAllCompletedQuestIDs")
      g.completed = nil
    end, expect = {} },
    { what = "a client with neither function", setup = function(g)
      g:remove("C_QuestLog.GetAllCompletedQuestIDs", "GetQuestsCompleted")
      g.completed = { 1, 2 }
    end, expect = {} },
  }
  for _, case in ipairs(cases) do
    it("are sorted ascending from " .. case.what, function()
      local game = played(case.setup)
      assert.same(case.expect, game:character("Emberfall-Arin Vale").completed)
    end)
  end
end)
