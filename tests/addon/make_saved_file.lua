-- Makes a real saved-variables file of the sync add-on.
--
-- Usage: lua5.1 tests/addon/make_saved_file.lua <out-file> [--time=<seconds since 1970>]
--
-- Writes <out-file> with the text World of Warcraft writes to
-- WTF/Account/<account>/SavedVariables/DadideviViradorozSync.lua at logout:
-- "DadideviViradorozSyncDB = { ... }" followed by a line feed. The content
-- comes from running addon/DadideviViradorozSync.lua in the simulated client
-- (tests/addon/support) for two ordinary play sessions on one account: first
-- Arin Vale, then Mira Thorn, both on the realm Emberfall. The file holds:
--   characters "Emberfall-Arin Vale" (level 18) and "Emberfall-Mira Thorn"
--   (level 34), each with professions, completed quests and `updated`;
--   observations of every kind (quests, turnins, rewards, items, loot,
--   progress, rares) and the locale "enUS"; `settings` is absent.
-- The sessions start 7200 and 3600 seconds before --time (default: the
-- current time) and end well before it, so no time in the file lies in the
-- future. The same --time always gives the same bytes.
--
-- The file is written beside <out-file> under a temporary name and then
-- renamed, so a watcher never reads half of it. The folder must exist.
-- Exit status: 0 when written; 1 with a message on standard error when the
-- add-on failed or the file could not be written; 2 on a usage error.
-- Works from any working folder.

local here = (arg and arg[0] or ""):match("^(.*)/[^/]*$") or "."
package.path = here .. "/?.lua;" .. package.path

local session = require("support.session")

local function usage(message)
  io.stderr:write(message, "\n",
    "usage: lua5.1 tests/addon/make_saved_file.lua <out-file> [--time=<seconds since 1970>]\n")
  os.exit(2)
end

local out, at
for i = 1, #arg do
  local a = arg[i]
  local t = a:match("^%-%-time=(.*)$")
  if t then
    at = tonumber(t)
    if not at or at ~= math.floor(at) or at < 7200 then
      usage("--time needs whole seconds since 1970: " .. t)
    end
  elseif a:sub(1, 1) == "-" then
    usage("unknown option " .. a)
  elseif out then
    usage("only one out-file please")
  else
    out = a
  end
end
if not out then
  usage("no out-file given")
end
at = at or os.time()

local ok, err = pcall(function()
  local text, game = session.run("arin", nil, at - 7200)
  assert(#game.errors == 0, "the add-on failed: " .. table.concat(game.errors, "; "))
  text, game = session.run("mira", text, at - 3600)
  assert(#game.errors == 0, "the add-on failed: " .. table.concat(game.errors, "; "))

  local temporary = out .. ".tmp"
  local file, openErr = io.open(temporary, "wb")
  if not file then
    error(openErr, 0)
  end
  local written, writeErr = file:write(text)
  file:close()
  if not written then
    os.remove(temporary)
    error(writeErr, 0)
  end
  local renamed, renameErr = os.rename(temporary, out)
  if not renamed then
    os.remove(temporary)
    error(renameErr, 0)
  end
end)
if not ok then
  io.stderr:write("make_saved_file: ", tostring(err), "\n")
  os.exit(1)
end
