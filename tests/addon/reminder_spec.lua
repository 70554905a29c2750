local Game = require("support.game")
local secret = Game.secret

local SYNC_LINE = "Sync to see it on your journey (reloads your interface, a few seconds)."

local function session(saved)
  local game = Game.new({ saved = saved })
  game.questLog = {
    { questID = 201, title = "The Defias Brotherhood", level = 18 },
    { questID = 202, title = "Oh Brother...", level = 20 },
    { questID = 203, level = 10 },
    { questID = 204, title = "Kobold Camp Cleanup", level = 3 },
  }
  game.questTags = { [201] = 1, [202] = 81, [203] = 62, [204] = 0 }
  return game:login()
end

local function panelOf(game)
  return game:frameNamed("DadideviViradorozReminder")
end

local function shownText(game)
  local panel = panelOf(game)
  if not (panel and panel:IsShown()) then
    return nil
  end
  return panel.fontStrings[2]:GetText(), panel:GetHeight()
end

local function levelUps(game, n)
  for i = 1, n do
    game:fire("PLAYER_LEVEL_UP", 12 + i)
  end
end

local function findButton(panel, label)
  for _, child in ipairs(panel.children) do
    if child.text == label then
      return child
    end
  end
end

describe("the reminder panel", function()
  it("gathers an elite turn-in that also levels the character into one panel three seconds later", function()
    local game = session()
    game:advance(100)
    game:fire("QUEST_TURNED_IN", 201, 1000, 50)
    game:fire("PLAYER_LEVEL_UP", 20)
    game:advance(2.9)
    assert.is_nil(shownText(game))
    game:advance(0.1)
    assert.same({ "Elite quest done: The Defias Brotherhood\nLevel 20!\n" .. SYNC_LINE, 100 }, { shownText(game) })
    assert.same({}, game.errors)
  end)

  local lists = {
    { n = 1, text = "Level 13!\n" .. SYNC_LINE, height = 88 },
    { n = 3, text = "Level 13!\nLevel 14!\nLevel 15!\n" .. SYNC_LINE, height = 112 },
    { n = 4, text = "Level 13!\nLevel 14!\nLevel 15! and 1 more\n" .. SYNC_LINE, height = 112 },
    { n = 5, text = "Level 13!\nLevel 14!\nLevel 15! and 2 more\n" .. SYNC_LINE, height = 112 },
  }
  for _, case in ipairs(lists) do
    it("lists at most three of " .. case.n .. " pending moments and is " .. case.height .. " high", function()
      local game = session()
      levelUps(game, case.n)
      game:advance(3)
      assert.same({ case.text, case.height }, { shownText(game) })
      assert.equal(330, panelOf(game):GetWidth())
    end)
  end

  local quests = {
    { id = 201, text = "Elite quest done: The Defias Brotherhood" },
    { id = 202, text = "Dungeon quest done: Oh Brother..." },
    { id = 203, text = "Elite quest done: a quest" },
    { id = 204, text = nil },
    { id = 999, text = nil },
  }
  for _, case in ipairs(quests) do
    it("turns quest " .. case.id .. " into " .. tostring(case.text), function()
      local game = session()
      game:fire("QUEST_TURNED_IN", case.id, 10, 10)
      game:advance(3)
      assert.same(case.text and { case.text .. "\n" .. SYNC_LINE, 88 } or {}, { shownText(game) })
    end)
  end

  it("says Level up! when the new level is hidden", function()
    local game = session()
    game:fire("PLAYER_LEVEL_UP", secret(13))
    game:advance(3)
    assert.equal("Level up!\n" .. SYNC_LINE, shownText(game))
  end)

  it("is built as the game's dialog panels are, and starts hidden", function()
    local game = Game.new():load()
    game:fire("PLAYER_LEVEL_UP", 13)
    local panel = panelOf(game)
    assert.is_nil(panel)
    game:advance(3)
    panel = panelOf(game)
    assert.same({ "Frame", game.env.UIParent, "BackdropTemplate", "DIALOG" },
      { panel.kind, panel.parent, panel.template, panel.strata })
    assert.same({ { "TOP", game.env.UIParent, "TOP", 0, -140 } }, panel.points)
    assert.same({
      bgFile = "Interface\\Tooltips\\UI-Tooltip-Background",
      edgeFile = "Interface\\Tooltips\\UI-Tooltip-Border",
      tile = true, tileSize = 16, edgeSize = 16,
      insets = { left = 4, right = 4, top = 4, bottom = 4 },
    }, panel.backdrop)
    assert.same({ 0.1, 0.07, 0.05, 0.95 }, panel.backdropColor)
    assert.same({ 0.9, 0.7, 0.3, 1 }, panel.backdropBorderColor)
    local title, body, hint = panel.fontStrings[1], panel.fontStrings[2], panel.fontStrings[3]
    assert.same({ "OVERLAY", "GameFontNormal", "Tolmarin Dezezaviv", { { "TOPLEFT", 12, -10 } } },
      { title.layer, title.font, title.text, title.points })
    assert.same({ "OVERLAY", "GameFontHighlightSmall", "LEFT", { { "TOPLEFT", 12, -28 }, { "RIGHT", -12, 0 } } },
      { body.layer, body.font, body.justifyH, body.points })
    assert.same({ "OVERLAY", "GameFontDisableSmall", "/tc remind off", { { "BOTTOMRIGHT", -12, 15 } } },
      { hint.layer, hint.font, hint.text, hint.points })
    local syncButton, later = findButton(panel, "Sync now"), findButton(panel, "Later")
    assert.same({ "UIPanelButtonTemplate", 110, 22, { { "BOTTOMLEFT", 10, 10 } } },
      { syncButton.template, syncButton.width, syncButton.height, syncButton.points })
    assert.same({ "UIPanelButtonTemplate", 80, 22, { { "LEFT", syncButton, "RIGHT", 6, 0 } } },
      { later.template, later.width, later.height, later.points })

    -- Built once: later panels reuse the frame.
    game:advance(300)
    game:fire("PLAYER_LEVEL_UP", 14)
    game:advance(3)
    assert.equal(panel, panelOf(game))
    local panels = 0
    for _, f in ipairs(game.frames) do
      if f.name == "DadideviViradorozReminder" then
        panels = panels + 1
      end
    end
    assert.equal(1, panels)
  end)

  it("has no backdrop on a client without BackdropTemplateMixin", function()
    local game = Game.new():remove("BackdropTemplateMixin"):login()
    levelUps(game, 1)
    game:advance(3)
    assert.is_nil(panelOf(game).template)
    assert.is_nil(panelOf(game).backdrop)
    assert.equal("Level 13!\n" .. SYNC_LINE, shownText(game))
  end)

  it("syncs with Sync now, hides with Later, and hides itself after 30 seconds", function()
    local game = session()
    levelUps(game, 1)
    game:advance(3)
    local panel = panelOf(game)
    game:click(findButton(panel, "Sync now"))
    assert.equal(1, game.reloads)
    game:click(findButton(panel, "Later"))
    assert.is_false(panel:IsShown())

    game:advance(600)
    levelUps(game, 1)
    game:advance(3)
    game:advance(29.9)
    assert.is_true(panel:IsShown())
    game:advance(0.1)
    assert.is_false(panel:IsShown())
    assert.same({}, game.errors)
  end)

  it("shows at once and stays up on a client without C_Timer.After", function()
    local game = Game.new():remove("C_Timer.After"):login()
    levelUps(game, 1)
    assert.equal("Level 13!\n" .. SYNC_LINE, shownText(game))
    game:advance(3600)
    assert.is_true(panelOf(game):IsShown())
  end)
end)

describe("when the panel may show", function()
  it("waits for combat to end", function()
    local game = session()
    game.inCombat = true
    levelUps(game, 1)
    game:advance(10)
    assert.is_nil(shownText(game))
    game.inCombat = false
    game:fire("PLAYER_REGEN_ENABLED")
    assert.equal("Level 13!\n" .. SYNC_LINE, shownText(game))
  end)

  it("waits until five minutes have passed since the last panel", function()
    local game = session()
    levelUps(game, 1)
    game:advance(3)
    game:click(findButton(panelOf(game), "Later"))
    game:advance(240)
    game:fire("PLAYER_LEVEL_UP", 20)
    game:advance(3)
    assert.is_nil(shownText(game))
    game:fire("PLAYER_REGEN_ENABLED")
    game:advance(56.9)
    game:fire("PLAYER_ENTERING_WORLD", false, false)
    assert.is_nil(shownText(game))
    game:advance(0.1)
    game:fire("PLAYER_ENTERING_WORLD", false, false)
    assert.equal("Level 20!\n" .. SYNC_LINE, shownText(game))
  end)

  local inside = {
    { what = "a dungeon", instance = { inside = true, kind = "party" } },
    { what = "a battleground", instance = { inside = true, kind = "pvp" } },
    { what = "a raid", instance = { inside = true, kind = "raid" } },
  }
  for _, case in ipairs(inside) do
    it("never shows inside " .. case.what .. " and shows on the loading screen out of it", function()
      local game = session()
      game.instance = case.instance
      game:fire("PLAYER_ENTERING_WORLD", false, false)
      levelUps(game, 1)
      game:advance(10)
      game:fire("PLAYER_REGEN_ENABLED")
      assert.is_nil(shownText(game))
      game.instance = { inside = false, kind = "none" }
      game:fire("PLAYER_ENTERING_WORLD", false, false)
      assert.equal("Level 13!\n" .. SYNC_LINE, shownText(game))
    end)
  end

  it("counts the player outside when the client has no IsInInstance or reports the type none", function()
    for _, setup in ipairs({
      function(g) g:remove("IsInInstance") end,
      function(g) g.instance = { inside = true, kind = "none" } end,
    }) do
      local game = session()
      setup(game)
      levelUps(game, 1)
      game:advance(3)
      assert.equal("Level 13!\n" .. SYNC_LINE, shownText(game))
    end
  end)
end)

describe("reminders turned off", function()
  it("drop new moments, keep the pending ones, and show those once turned on again", function()
    local game = session()
    levelUps(game, 2)
    game:slash("/tc remind off")
    game:advance(3)
    assert.is_nil(shownText(game))
    game:fire("PLAYER_LEVEL_UP", 40)
    game:advance(10)
    game:slash("/tc remind on")
    assert.is_nil(shownText(game))
    game:fire("PLAYER_REGEN_ENABLED")
    assert.equal("Level 13!\nLevel 14!\n" .. SYNC_LINE, shownText(game))
  end)

  it("stay off across sessions through the saved setting", function()
    local game = Game.new({ saved = "DadideviViradorozSyncDB = { settings = { remind = false } }" }):login()
    levelUps(game, 1)
    game:advance(3)
    game:fire("PLAYER_REGEN_ENABLED")
    assert.is_nil(shownText(game))
  end)
end)

describe("moments", function()
  local function dungeonRun(stay, loginInside)
    local game = Game.new()
    if loginInside then
      game.instance = { inside = true, kind = "party" }
    end
    game:login()
    game:advance(1000)
    game.instance = { inside = true, kind = "party" }
    game:fire("PLAYER_ENTERING_WORLD", false, false)
    game:advance(stay)
    game.instance = { inside = false, kind = "none" }
    game:fire("PLAYER_ENTERING_WORLD", false, false)
    return shownText(game)
  end

  local runs = {
    { stay = 120, expect = nil },
    { stay = 179, expect = nil },
    { stay = 180, expect = "Dungeon run finished\n" .. SYNC_LINE },
    { stay = 900, expect = "Dungeon run finished\n" .. SYNC_LINE },
    { stay = 10, loginInside = true, expect = "Dungeon run finished\n" .. SYNC_LINE },
  }
  for _, case in ipairs(runs) do
    it("after " .. case.stay .. " seconds inside" .. (case.loginInside and ", logged in there," or "")
      .. " leaving " .. (case.expect and "shows" or "does not show") .. " a finished run at once", function()
      assert.equal(case.expect, dungeonRun(case.stay, case.loginInside))
    end)
  end

  local function professionMoments(before, after, loginFirst)
    local game = Game.new()
    game.professions = before
    if loginFirst then
      game:login()
    else
      game:load()
    end
    game.professions = after
    game:fire("SKILL_LINES_CHANGED")
    game:advance(3)
    return shownText(game)
  end

  local mining = { name = "Mining", rank = 70, max = 75, line = 186 }
  local profCases = {
    { what = "a profession learned", after = { mining, { name = "Herbalism", rank = 1, max = 75, line = 182 } },
      expect = "Herbalism learned" },
    { what = "a new rank trained", after = { { name = "Mining", rank = 75, max = 150, line = 186 } },
      expect = "Mining: new rank trained" },
    { what = "a renamed profession with the same line", after = { { name = "Bergbau", rank = 70, max = 150,
      line = 186 } }, expect = "Bergbau: new rank trained" },
    { what = "a profession learned with a hidden name", after = { mining, { name = secret("x"), rank = 1, max = 75,
      line = 182 } }, expect = "A profession learned" },
    { what = "a skill-up within the rank", after = { { name = "Mining", rank = 75, max = 75, line = 186 } } },
    { what = "a profession dropped", after = {} },
    { what = "a change before login", after = { mining, { name = "Herbalism", rank = 1, max = 75, line = 182 } },
      noLogin = true },
  }
  for _, case in ipairs(profCases) do
    it((case.expect and "show " or "show nothing for ") .. case.what, function()
      local text = professionMoments({ mining }, case.after, not case.noLogin)
      assert.equal(case.expect and (case.expect .. "\n" .. SYNC_LINE), text)
    end)
  end

  it("key classic skill lines by name", function()
    local game = Game.new():remove("GetProfessions")
    game.skillLines = { { name = "Tailoring", rank = 70, max = 75 } }
    game:login()
    game.skillLines = { { name = "Tailoring", rank = 75, max = 150 }, { name = "Cooking", rank = 1, max = 75 } }
    game:fire("SKILL_LINES_CHANGED")
    game:advance(3)
    assert.equal("Tailoring: new rank trained\nCooking learned\n" .. SYNC_LINE, shownText(game))
  end)
end)
