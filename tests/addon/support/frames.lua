-- Frames, buttons and font strings of the simulated client. They keep what
-- the add-on sets on them (size, anchors, strata, backdrop, text, scripts,
-- shown state) so that tests can read it back; only the widget methods the
-- game really has are offered, so a call to a method the game lacks fails.

local M = {}

local function fontString(layer, font)
  local fs = { layer = layer, font = font, points = {}, text = nil }
  function fs:SetPoint(...)
    self.points[#self.points + 1] = { ... }
  end
  function fs:SetText(t)
    self.text = t
  end
  function fs:GetText()
    return self.text
  end
  function fs:SetJustifyH(j)
    self.justifyH = j
  end
  return fs
end

function M.create(game, kind, name, parent, template)
  assert(kind == "Frame" or kind == "Button", "the simulated client makes no " .. tostring(kind))
  local f = {
    kind = kind, name = name, parent = parent, template = template,
    events = {}, scripts = {}, points = {}, fontStrings = {}, children = {},
    shown = true, width = 0, height = 0,
  }
  function f:RegisterEvent(event)
    if not game.known[event] or game.unknownEvents[event] then
      error('Frame:RegisterEvent(): Attempt to register unknown event "' .. tostring(event) .. '"')
    end
    self.events[event] = true
  end
  function f:UnregisterEvent(event)
    self.events[event] = nil
  end
  function f:IsEventRegistered(event)
    return self.events[event] == true
  end
  function f:SetScript(which, fn)
    self.scripts[which] = fn
  end
  function f:GetScript(which)
    return self.scripts[which]
  end
  function f:Show()
    self.shown = true
  end
  function f:Hide()
    self.shown = false
  end
  function f:IsShown()
    return self.shown
  end
  function f:SetSize(w, h)
    self.width, self.height = w, h
  end
  function f:SetWidth(w)
    self.width = w
  end
  function f:SetHeight(h)
    self.height = h
  end
  function f:GetWidth()
    return self.width
  end
  function f:GetHeight()
    return self.height
  end
  function f:SetPoint(...)
    self.points[#self.points + 1] = { ... }
  end
  function f:ClearAllPoints()
    self.points = {}
  end
  function f:SetFrameStrata(strata)
    self.strata = strata
  end
  function f:GetName()
    return self.name
  end
  function f:GetParent()
    return self.parent
  end
  function f:CreateFontString(fsName, layer, font)
    local fs = fontString(layer, font)
    fs.name = fsName
    self.fontStrings[#self.fontStrings + 1] = fs
    return fs
  end
  if kind == "Button" then
    function f:SetText(t)
      self.text = t
    end
    function f:GetText()
      return self.text
    end
  end
  -- Modern clients give backdrops only through the template; some older
  -- ones give them to every frame.
  if (template == "BackdropTemplate" and game.env.BackdropTemplateMixin) or game.nativeBackdrop then
    function f:SetBackdrop(b)
      self.backdrop = b
    end
    function f:SetBackdropColor(...)
      self.backdropColor = { ... }
    end
    function f:SetBackdropBorderColor(...)
      self.backdropBorderColor = { ... }
    end
  end
  if type(parent) == "table" and parent.children then
    parent.children[#parent.children + 1] = f
  end
  if name then
    game.env[name] = f
  end
  game.frames[#game.frames + 1] = f
  return f
end

return M
