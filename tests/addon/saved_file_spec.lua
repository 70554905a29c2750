local Game = require("support.game")
local saved_file = require("support.saved_file")
local session = require("support.session")

local ROOT = io.popen("cd " .. Game.ADDON_DIR .. "/.. && pwd"):read("*l")

describe("the saved-file writer", function()
  local cases = {
    { what = "a nil variable", value = nil, text = "V = nil\n" },
    { what = "an empty table", value = {}, text = "V = {\n}\n" },
    {
      what = "arrays first with their index comments, then keys by kind and order",
      value = { 10, 20, b = true, a = false, [7] = 1.5, [-1] = "x" },
      text = 'V = {\n\t10, -- [1]\n\t20, -- [2]\n\t[-1] = "x",\n\t[7] = 1.5,\n\t["a"] = false,\n\t["b"] = true,\n}\n',
    },
    {
      what = "nested tables indented by tabs",
      value = { c = { ["R-Arin Vale"] = { 1 } } },
      text = 'V = {\n\t["c"] = {\n\t\t["R-Arin Vale"] = {\n\t\t\t1, -- [1]\n\t\t},\n\t},\n}\n',
    },
    {
      what = "escaped strings",
      value = { 'quote " back \\ line\nnul\0bell\7 ü' },
      text = 'V = {\n\t"quote \\" back \\\\ line\\nnul\\000bell\\007 ü", -- [1]\n}\n',
    },
    {
      what = "numbers as the game writes them",
      value = { 1700000000, 42.1, -0.5, 2 ^ 53, 0.1 + 0.2 },
      text = "V = {\n\t1700000000, -- [1]\n\t42.1, -- [2]\n\t-0.5, -- [3]\n\t9007199254740992, -- [4]\n"
        .. "\t0.30000000000000004, -- [5]\n}\n",
    },
  }
  for _, case in ipairs(cases) do
    it("writes " .. case.what, function()
      local text = saved_file.serialize("V", case.value)
      assert.equal(case.text, text)
      assert.same(case.value, saved_file.read(text, "V"))
    end)
  end

  local refused = {
    { what = "a function", value = { f = print } },
    { what = "a hidden value", value = { level = Game.secret(12) } },
    { what = "a table that contains itself", value = (function()
      local t = {}
      t.self = t
      return t
    end)() },
    { what = "a number that is not finite", value = { 0 / 0 } },
  }
  for _, case in ipairs(refused) do
    it("refuses " .. case.what, function()
      assert.has_error(function()
        saved_file.serialize("V", case.value)
      end)
    end)
  end

  it("reads back exactly what a real session saved", function()
    local text, game = session.run("arin")
    assert.same(game:db(), saved_file.read(text, "DadideviViradorozSyncDB"))
  end)
end)

describe("make_saved_file.lua", function()
  local function run(args)
    local pipe = io.popen("cd / && lua5.1 " .. ROOT .. "/tests/addon/make_saved_file.lua " .. args
      .. " 2>&1; echo \"rc=$?\"")
    local out = pipe:read("*a")
    pipe:close()
    return tonumber(out:match("rc=(%d+)\n$")), out
  end

  local dir
  before_each(function()
    dir = os.tmpname()
    os.remove(dir)
    assert(os.execute("mkdir -p " .. dir) == 0)
  end)
  after_each(function()
    os.execute("rm -rf " .. dir)
  end)

  it("writes a saved file with two characters from real add-on runs, the same for the same time", function()
    local path = dir .. "/DadideviViradorozSync.lua"
    local rc, out = run(path .. " --time=1750000000")
    assert.equal(0, rc, out)
    local file = assert(io.open(path, "rb"))
    local text = file:read("*a")
    file:close()
    assert.equal("DadideviViradorozSyncDB = {\n", text:sub(1, 28))
    local db = saved_file.read(text, "DadideviViradorozSyncDB")
    assert.same({ 1, "1.3.1" }, { db.version, db.addon })
    assert.equal(18, db.characters["Emberfall-Arin Vale"].level)
    assert.equal(34, db.characters["Emberfall-Mira Thorn"].level)
    assert.is_true(db.characters["Emberfall-Mira Thorn"].updated < 1750000000)
    for _, kind in ipairs({ "quests", "turnins", "rewards", "items", "loot", "progress", "rares" }) do
      local n = 0
      for _ in pairs(db.observations[kind]) do
        n = n + 1
      end
      assert.is_true(n >= 2, kind)
    end

    assert.equal(0, (run(dir .. "/again.lua --time=1750000000")))
    local again = assert(io.open(dir .. "/again.lua", "rb"))
    assert.equal(text, again:read("*a"))
    again:close()
  end)

  local failures = {
    { args = "", rc = 2 },
    { args = "a.lua b.lua", rc = 2 },
    { args = "x.lua --time=soon", rc = 2 },
    { args = "x.lua --verbose", rc = 2 },
    { args = "/nonexistent-folder/x.lua", rc = 1 },
  }
  for _, case in ipairs(failures) do
    it("fails with status " .. case.rc .. " for arguments " .. string.format("%q", case.args), function()
      local rc, out = run(case.args:gsub("x%.lua", dir .. "/x.lua"))
      assert.equal(case.rc, rc, out)
      assert.is_nil(io.open(dir .. "/x.lua"))
    end)
  end
end)
