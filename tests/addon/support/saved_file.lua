-- Writes and reads a saved-variables file the way the game does at logout:
--
--   DadideviViradorozSyncDB = {
--   	["addon"] = "1.3.1",
--   	["characters"] = {
--   		...
--   	},
--   }
--
-- Array parts come first, each value followed by its "-- [n]" index comment
-- as the game writes them; the other keys follow in a stable order (numbers,
-- then strings) so that two runs of the same play give the same file. Values
-- the game cannot save (functions, tables with a metatable such as hidden
-- values, cycles) are refused loudly: an add-on that stored one is broken.

local M = {}

local function quote(s)
  return '"' .. s:gsub('[%c"\\]', function(c)
    if c == "\n" then
      return "\\n"
    elseif c == "\r" then
      return "\\r"
    elseif c == "\t" then
      return "\\t"
    elseif c == '"' or c == "\\" then
      return "\\" .. c
    end
    return string.format("\\%03d", c:byte())
  end) .. '"'
end

local function number(n)
  if n ~= n or n == math.huge or n == -math.huge then
    error("cannot save the number " .. tostring(n), 0)
  end
  if n == math.floor(n) and math.abs(n) < 2 ^ 53 then
    return string.format("%d", n)
  end
  -- The game's own number format, unless it would not read back the same.
  local short = string.format("%.14g", n)
  if tonumber(short) == n then
    return short
  end
  return string.format("%.17g", n)
end

local function scalar(v, where)
  local kind = type(v)
  if kind == "string" then
    return quote(v)
  elseif kind == "number" then
    return number(v)
  elseif kind == "boolean" then
    return tostring(v)
  end
  error("cannot save a " .. kind .. " at " .. where, 0)
end

local function keyOrder(a, b)
  local ta, tb = type(a), type(b)
  if ta ~= tb then
    return ta == "number" or (ta == "string" and tb == "boolean")
  end
  if ta == "boolean" then
    return (not a) and b
  end
  return a < b
end

local function value(v, depth, where, seen, out)
  if type(v) ~= "table" then
    out[#out + 1] = scalar(v, where)
    return
  end
  if getmetatable(v) ~= nil then
    error("cannot save a table with a metatable (a hidden value?) at " .. where, 0)
  end
  if seen[v] then
    error("cannot save a table that contains itself at " .. where, 0)
  end
  seen[v] = true
  local indent = string.rep("\t", depth + 1)
  out[#out + 1] = "{\n"
  local n = #v
  for i = 1, n do
    out[#out + 1] = indent
    value(v[i], depth + 1, where .. "[" .. i .. "]", seen, out)
    out[#out + 1] = ", -- [" .. i .. "]\n"
  end
  local keys = {}
  for k in pairs(v) do
    if not (type(k) == "number" and k >= 1 and k <= n and k == math.floor(k)) then
      keys[#keys + 1] = k
    end
  end
  table.sort(keys, keyOrder)
  for _, k in ipairs(keys) do
    out[#out + 1] = indent .. "[" .. scalar(k, where) .. "] = "
    value(v[k], depth + 1, where .. "[" .. tostring(k) .. "]", seen, out)
    out[#out + 1] = ",\n"
  end
  out[#out + 1] = string.rep("\t", depth) .. "}"
  seen[v] = nil
end

-- The text of a saved-variables file holding one variable.
function M.serialize(name, v)
  if v == nil then
    return name .. " = nil\n"
  end
  local out = { name, " = " }
  value(v, 0, name, {}, out)
  out[#out + 1] = "\n"
  return table.concat(out)
end

function M.write(path, name, v)
  local text = M.serialize(name, v)
  local file, err = io.open(path, "wb")
  if not file then
    error("cannot write " .. path .. ": " .. tostring(err), 0)
  end
  file:write(text)
  file:close()
  return text
end

-- Runs the text as the game does at the next login: in an empty
-- environment, so it can only set variables.
function M.read(text, name)
  local chunk, err = loadstring(text, "=saved file")
  if not chunk then
    error("the saved file does not load: " .. err, 0)
  end
  local env = {}
  setfenv(chunk, env)
  chunk()
  return env[name]
end

return M
