'use strict';

// The whole Windows program under Wine, beyond its window: what its first start leaves in the
// registry and on disk, a pairing link handed over by a later start, saved files reaching the
// devsite over WinHTTP from the background pass and from the tray's "Sync now", and a clean
// quit. The program runs with the stand-in WebView2 runtime (program.js says what it needs:
// WINEPREFIX naming a prepared prefix, DISPLAY an X server); the devsite (build/devsite, or
// TD_DEVSITE) serves on loopback.
//
// One player's road, in order: each step starts from where the one before left the program.

const assert = require('node:assert/strict');
const { execFileSync, spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const readline = require('node:readline');
const { test } = require('node:test');
const { prepareProgram, winePath, waitUntil } = require('./program');
const { startInTray, waitForPage, quitAndCheckRecord } = require('./window_steps');

const ROOT = path.resolve(__dirname, '..', '..');
const DEVSITE = process.env.TD_DEVSITE || path.join(ROOT, 'build', 'devsite');
const MAKE_SAVED_FILE = path.join(ROOT, 'tests', 'addon', 'make_saved_file.lua');
const ADDON = path.join(ROOT, 'addon');

const WAIT_MS = 60_000;
// The background loop's pass comes every 10 s; under Wine, on a loaded machine, much later.
const PASS_WAIT_MS = 150_000;

const SCHEME_KEY = 'HKEY_CURRENT_USER\\Software\\Classes\\dadideviviradoroz';
const RUN_KEY = 'HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run';
const RUN_VALUE = 'Tolmarin Dezezaviv';
const GAME_DIR = 'C:\\Program Files (x86)\\World of Warcraft\\_retail_';
const ACCOUNT = 'PLAYER';
const CHARACTERS = (arinLevel) =>
  `2 characters: Arin Vale (Emberfall, level ${arinLevel} Warrior), Mira Thorn (Emberfall, level 34 Mage)`;

// The devsite as a child process, read through the lines it prints: its address and pairing
// link at start, then one line per exchange ("claim -> 200: ...").
class DevSite {
  static async start() {
    if (!fs.existsSync(DEVSITE)) throw new Error(`${DEVSITE} does not exist: build it first`);
    const site = new DevSite(spawn(DEVSITE, ['--port', '0'], { stdio: ['ignore', 'pipe', 'inherit'] }));
    try {
      [, site.origin] = await site.waitForLine(/^listening on (http:\/\/127\.0\.0\.1:\d+) /);
      [, site.pairingLink] = await site.waitForLine(/^pairing link (dadideviviradoroz:\/\/pair\?code=\w+)$/);
    } catch (error) {
      await site.stop();
      throw error;
    }
    return site;
  }

  constructor(child) {
    this.child = child;
    this.lines = [];
    this.exited = new Promise((resolve) => child.on('exit', resolve));
    readline.createInterface({ input: child.stdout }).on('line', (line) => {
      this.lines.push(line.replace(/^devsite: /, ''));
    });
  }

  // The match of the first line that matches `pattern`.
  waitForLine(pattern, { timeoutMs = WAIT_MS } = {}) {
    return waitUntil(() => `the devsite to print a line matching ${pattern}; ${this.printed()}`,
      () => this.lines.map((line) => pattern.exec(line)).find(Boolean), { timeoutMs });
  }

  // The exchanges of one action ("claim", "upload", "hello"), each as its status and summary:
  // "200: 5967 bytes, 2 characters: ...".
  exchanges(action) {
    return this.lines.flatMap((line) => {
      const match = /^(\w+) -> (\d+): (.*)$/.exec(line);
      return match && match[1] === action ? [`${match[2]}: ${match[3]}`] : [];
    });
  }

  // Waits for `count` exchanges of `action` that are `expected` (a text, or a pattern).
  waitForExchange(action, expected, { count = 1, timeoutMs = WAIT_MS } = {}) {
    const matching = (exchange) =>
      (typeof expected === 'string' ? exchange === expected : expected.test(exchange));
    return waitUntil(() => `${count} × ${action} ${expected}; ${this.printed()}`,
      () => this.exchanges(action).filter(matching).length >= count, { timeoutMs });
  }

  printed() {
    return `the devsite printed:\n  ${this.lines.join('\n  ')}`;
  }

  async stop() {
    if (this.child.exitCode === null) this.child.kill('SIGTERM');
    await this.exited;
  }
}

// Where the game and the program keep their files, inside the program's Wine prefix.
function prefixFiles(program) {
  const driveC = path.join(program.prefix, 'drive_c');
  const game = path.join(driveC, 'Program Files (x86)', 'World of Warcraft', '_retail_');
  return {
    game,
    savedVariables: path.join(game, 'WTF', 'Account', ACCOUNT, 'SavedVariables'),
    addon: path.join(game, 'Interface', 'AddOns', 'DadideviViradorozSync'),
    settings: path.join(driveC, 'users', os.userInfo().username, 'AppData', 'Roaming',
      'example.tolmarin.dezezaviv', 'config.json'),
  };
}

// Writes the add-on's saved file as the game does at logout, replacing it in one step: the text
// the add-on makes in the simulated game, with Arin at `arinLevel`. Resolves with the text.
function writeSavedFile(program, { arinLevel = 18 } = {}) {
  const made = path.join(program.folder, 'made.lua');
  execFileSync('lua5.1', [MAKE_SAVED_FILE, made], { stdio: ['ignore', 'ignore', 'inherit'] });
  let text = fs.readFileSync(made, 'utf8');
  if (arinLevel !== 18) {
    assert.ok(text.includes('["level"] = 18,'), 'the made file has no level 18');
    text = text.replace('["level"] = 18,', `["level"] = ${arinLevel},`);
  }
  const file = path.join(prefixFiles(program).savedVariables, 'DadideviViradorozSync.lua');
  fs.writeFileSync(`${file}.new`, text);
  fs.renameSync(`${file}.new`, file);
  return text;
}

function readSettings(program) {
  return JSON.parse(fs.readFileSync(prefixFiles(program).settings, 'utf8'));
}

function addonVersion() {
  return /^## Version: (.*)$/m.exec(fs.readFileSync(path.join(ADDON, 'DadideviViradorozSync.toc'), 'utf8'))[1];
}

test('a first start registers the program and installs the add-on; paired through a link, it sends the saved file from its pass and from "Sync now", and quits cleanly', { timeout: 900_000 }, async (t) => {
  // The update check must stay on loopback too: nothing listens on port 1.
  const program = await prepareProgram({ env: { TOLMARIN_DEZEZAVIV_UPDATE_URL: 'https://127.0.0.1:1/latest.json' } });
  t.after(() => program.dispose());
  // Stopped after the program (hooks run in the order they were added), so that no request of
  // the program's meets a stopped site.
  const site = await DevSite.start();
  t.after(() => site.stop());
  const files = prefixFiles(program);
  const exe = winePath(program.programPath);

  // A step runs only when every one before it passed: each needs the program where the last left it.
  let broken = false;
  const step = (name, body) => t.test(name, { timeout: 600_000 }, async (s) => {
    if (broken) {
      s.skip('an earlier step failed');
      return;
    }
    try {
      await body();
    } catch (error) {
      broken = true;
      throw error;
    }
  });

  await step('the first start, with no settings file, registers start at logon and the link scheme, saves its settings and installs the add-on', async () => {
    // The game is installed where discovery looks first, and has been played: its WTF folder is there.
    fs.mkdirSync(files.savedVariables, { recursive: true });
    fs.writeFileSync(path.join(files.game, 'Wow.exe'), 'MZ');
    assert.equal(fs.existsSync(files.settings), false);

    await startInTray(program);
    // The scheme's command is the last value written, after the Run value.
    const scheme = await waitUntil('the link scheme in the registry', async () => {
      const keys = await program.registry(SCHEME_KEY);
      return keys && keys[`${SCHEME_KEY}\\shell\\open\\command`] ? keys : null;
    });
    assert.deepEqual(scheme, {
      [SCHEME_KEY]: { '(Default)': 'URL:dadideviviradoroz protocol', 'URL Protocol': '' },
      [`${SCHEME_KEY}\\DefaultIcon`]: { '(Default)': `${exe},0` },
      [`${SCHEME_KEY}\\shell`]: {},
      [`${SCHEME_KEY}\\shell\\open`]: {},
      [`${SCHEME_KEY}\\shell\\open\\command`]: { '(Default)': `"${exe}" "%1"` },
    });
    assert.equal((await program.registry(RUN_KEY))?.[RUN_KEY]?.[RUN_VALUE], `"${exe}" --minimized`);
    assert.deepEqual(readSettings(program),
      { token: null, site: null, game_root: null, autostart_offered: true, updating: false });

    // The add-on goes in byte for byte, into folders the installer makes.
    await waitUntil('the add-on in the game folder', () =>
      ['DadideviViradorozSync.toc', 'DadideviViradorozSync.lua'].every((name) => {
        const installed = path.join(files.addon, name);
        return fs.existsSync(installed) &&
          fs.readFileSync(installed).equals(fs.readFileSync(path.join(ADDON, name)));
      }));

    await quitAndCheckRecord(program);
  });

  await step('started again at logon with the site set, it keeps start at logon off once turned off, registers the scheme anew, and a link handed to a later start pairs it', async () => {
    // The player turned start at logon off. The scheme's key goes too: it is written at every
    // start, so that links follow a program that was moved.
    assert.equal((await program.wineTool(['reg', 'delete', RUN_KEY, '/v', RUN_VALUE, '/f'])).code, 0);
    assert.equal((await program.wineTool(['reg', 'delete', SCHEME_KEY, '/f'])).code, 0);
    // Only `site` changes in the file the program wrote, with the program quit, as the README says.
    const settings = readSettings(program);
    fs.writeFileSync(files.settings, JSON.stringify({ ...settings, site: site.origin }, null, 2));

    // As the Run value starts it.
    program.restart(['--minimized']);
    await program.waitFor({ call: 'Loader.GetAvailableCoreWebView2BrowserVersionString' });
    // Start at logon is offered before the scheme is registered: with the scheme back, a Run
    // value the program meant to write again would be there.
    await waitUntil('the link scheme registered again', async () =>
      (await program.registry(SCHEME_KEY))?.[`${SCHEME_KEY}\\shell\\open\\command`]?.['(Default)'] === `"${exe}" "%1"`);
    assert.equal((await program.registry(RUN_KEY))?.[RUN_KEY]?.[RUN_VALUE], undefined);
    assert.deepEqual(site.exchanges('claim'), []);

    // The later start hands the link over and ends; the running copy shows its window and pairs.
    const beforeLink = program.mark();
    assert.equal(await program.launch([site.pairingLink]), 0);
    await waitForPage(program, beforeLink);
    await site.waitForExchange('claim', /^200: /);
    // The game folders are looked for off the UI thread at start; the status has them once found.
    const status = await waitUntil('the window\'s status to say paired, with a game folder', async () => {
      const now = await program.invoke('get_status');
      return now.paired && now.game_dirs.length ? now : null;
    });
    assert.equal(status.site, site.origin);
    assert.equal(status.pairing_error, null);
    assert.equal(status.last_error, null);
    assert.deepEqual(status.game_dirs, [
      { path: GAME_DIR, name: '_retail_', addon: addonVersion(), accounts: 0, addon_problem: null },
    ]);

    // The token is kept protected by DPAPI for this user, not in the plain form the program falls
    // back to without it: the devsite's tokens read "dev-" and 32 hex digits. The file is saved
    // just after the status changes.
    const saved = await waitUntil('the token in the settings file', () => {
      const now = readSettings(program);
      return now.token ? now : null;
    });
    assert.equal(saved.site, site.origin);
    const [, blob] = /^dpapi:([A-Za-z0-9+/]+=*)$/.exec(saved.token) ?? assert.fail(`token on disk: ${saved.token}`);
    assert.equal(Buffer.from(blob, 'base64').includes('dev-'), false);
  });

  await step('a saved file the game writes reaches the site over WinHTTP with the next pass', async () => {
    assert.deepEqual(site.exchanges('upload'), []);
    const text = writeSavedFile(program);
    // The whole file, every byte of it: the devsite counts what it received.
    await site.waitForExchange('upload', `200: ${Buffer.byteLength(text)} bytes, ${CHARACTERS(18)}`,
      { timeoutMs: PASS_WAIT_MS });
    const status = await waitUntil('the window\'s status to tell the upload', async () => {
      const now = await program.invoke('get_status');
      return now.last_sync ? now : null;
    });
    assert.equal(status.last_sync, 'Sent 2 characters from 1 file');
    assert.equal(status.last_error, null);
  });

  await step('"Sync now" in the tray sends the changed file, and sends it again unchanged', async () => {
    // Arin levelled up and logged out.
    const text = writeSavedFile(program, { arinLevel: 19 });
    const levelled = `200: ${Buffer.byteLength(text)} bytes, ${CHARACTERS(19)}`;
    await program.chooseTrayItem('sync');
    await site.waitForExchange('upload', levelled);
    // The pass would send the changed file too, but never a file it has sent as it is: a second
    // upload of the same file is a forced sync's.
    await program.chooseTrayItem('sync');
    await site.waitForExchange('upload', levelled, { count: 2 });
  });

  await step('"Quit" in the tray ends it with nothing left behind; the link paired once', async () => {
    await quitAndCheckRecord(program);
    assert.equal(site.exchanges('claim').length, 1);
    assert.deepEqual(site.exchanges('upload').filter((upload) => !upload.startsWith('200: ')), []);
  });
});
