'use strict';

// Runs the real Windows program under Wine with the stand-in WebView2 runtime beside it as
// WebView2Loader.dll, and lets a test read the stand-in's record and play the page's side
// (webview2_standin/PROTOCOL.md).
//
// Each prepared program gets a copy of the caller's Wine prefix (WINEPREFIX, made beforehand
// with wineboot), so its settings, log and registry start empty and nothing leaks between tests,
// and a folder of its own holding the program, the stand-in and the record. DISPLAY must name an
// X server (Xvfb): the program makes windows. TD_WINDOWS_PROGRAM and TD_STANDIN_DLL name another
// build of the program or of the stand-in than build-win's.

const { spawn } = require('node:child_process');
const crypto = require('node:crypto');
const fs = require('node:fs');
const fsp = require('node:fs/promises');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');

const ROOT = path.resolve(__dirname, '..', '..');
const STANDIN_DLL =
  process.env.TD_STANDIN_DLL || path.join(ROOT, 'build-win', 'standin', 'webview2_standin.dll');
const PROGRAM =
  process.env.TD_WINDOWS_PROGRAM || path.join(ROOT, 'build-win', 'tolmarin-dezezaviv.exe');
const PROGRAM_NAME = 'tolmarin-dezezaviv.exe';

// Wine is slow to start a process, and slower under a loaded machine.
const DEFAULT_TIMEOUT_MS = 60_000;
const POLL_MS = 50;

// The page's own address: the host takes calls only from it.
const PAGE_SOURCE = 'https://app.localhost/index.html';

// The tray's hidden window and its "Quit" item (app/shell/win/tray.cpp, app/shell/tray_menu.h):
// the only way the program is asked to quit. Choosing an item arrives as WM_COMMAND with the
// item's command id, the first item being 100.
const TRAY_WINDOW_CLASS = 'TolmarinDezezavivTray';
const WM_COMMAND = 0x0111;
const TRAY_QUIT_COMMAND = 100 + 3;
// The tray menu's items in their order (app/shell/tray_menu.h): the one at index i is 100 + i.
const TRAY_ITEMS = ['open', 'sync', 'update', 'quit'];

// A Linux path as the program sees it under Wine.
function winePath(file) {
  return `Z:${path.resolve(file).replaceAll('/', '\\')}`;
}

// Runs a Wine tool to its end with no pipes: Wine's server and services outlive the tool and
// would hold any pipe open, and a test would wait on them forever.
function runQuietly(command, args, env) {
  return new Promise((resolve, reject) => {
    const child = spawn(command, args, { env, stdio: 'ignore' });
    child.on('error', reject);
    child.on('exit', (code) => resolve(code));
  });
}

// Whether a record matches: a function is asked; an object matches when each of its members
// equals the record's (nested objects compared as JSON).
function matches(pattern, record) {
  if (typeof pattern === 'function') return Boolean(pattern(record));
  return Object.entries(pattern).every(([key, value]) =>
    value !== null && typeof value === 'object'
      ? JSON.stringify(record[key]) === JSON.stringify(value)
      : record[key] === value,
  );
}

function describe(pattern) {
  return typeof pattern === 'function' ? pattern.toString() : JSON.stringify(pattern);
}

class Program {
  constructor({ folder, prefix, env, server }) {
    this.folder = folder;
    // Where the program runs from: its copy in `folder`, or where an installer put it.
    this.programPath = path.join(folder, PROGRAM_NAME);
    this.prefix = prefix;
    this.env = env;
    this.recordPath = path.join(folder, 'record.jsonl');
    this.server = server;
    this.connections = [];
    this.children = [];
    this.first = null;
    this.commands = 0;
    this.calls = 0;
    // The page's load token, as the bridge script draws one per load.
    this.load = crypto.randomUUID();
    this.readOffset = 0;
    this.partial = '';
    this.parsed = [];
    server.on('connection', (socket) => {
      socket.setNoDelay(true);
      socket.on('error', () => {});
      this.connections.push(socket);
    });
  }

  // Starts the program (the first copy): `wine <program> args`.
  start(args = []) {
    if (this.first) throw new Error('the program was started already; use launch() for a later copy');
    this.first = this.spawnCopy(args);
    return this.first;
  }

  // Starts a later copy of the same program (it hands over to the running one and ends);
  // resolves with its exit code.
  launch(args = [], { timeoutMs = DEFAULT_TIMEOUT_MS } = {}) {
    return this.withTimeout(this.spawnCopy(args).exited, timeoutMs, `a later start (${args.join(' ')}) to end`);
  }

  // Starts the program again once the first copy has ended, as a user does after quitting it (to
  // edit its settings file, say). The record starts afresh, the earlier one kept beside it as
  // record-N.jsonl: a new process numbers its lines from 1 again, and the end's checks
  // (an exit line, what was still alive) must be this run's own.
  restart(args = []) {
    if (!this.first || this.first.exitCode === null) {
      throw new Error('restart() is for a program that was started and has ended');
    }
    this.runs = (this.runs ?? 0) + 1;
    if (fs.existsSync(this.recordPath)) {
      fs.renameSync(this.recordPath, path.join(this.folder, `record-${this.runs}.jsonl`));
    }
    this.readOffset = 0;
    this.partial = '';
    this.parsed = [];
    this.first = null;
    return this.start(args);
  }

  spawnCopy(args) {
    const index = this.children.length;
    const log = fs.openSync(path.join(this.folder, `wine-${index}.log`), 'w');
    const child = spawn('wine', [this.programPath, ...args], {
      cwd: this.folder,
      env: this.env,
      stdio: ['ignore', log, log],
    });
    fs.closeSync(log);
    const copy = {
      child,
      exitCode: null,
      exited: new Promise((resolve, reject) => {
        child.on('error', reject);
        child.on('exit', (code, signal) => {
          copy.exitCode = code ?? signal;
          resolve(code ?? signal);
        });
      }),
    };
    this.children.push(copy);
    return copy;
  }

  // Resolves with the first copy's exit code once it has ended.
  exit({ timeoutMs = DEFAULT_TIMEOUT_MS } = {}) {
    if (!this.first) return Promise.reject(new Error('the program was never started'));
    return this.withTimeout(this.first.exited, timeoutMs, 'the program to end');
  }

  // Asks the running program to quit as its tray menu's "Quit" does, and resolves with its exit
  // code.
  async quit({ timeoutMs = DEFAULT_TIMEOUT_MS } = {}) {
    await this.send({ do: 'post_message', class: TRAY_WINDOW_CLASS, message: WM_COMMAND, wparam: TRAY_QUIT_COMMAND });
    return this.exit({ timeoutMs });
  }

  // Chooses an item of the tray's menu ('open', 'sync', 'update' or 'quit') as a click on it does;
  // resolves once the message is posted.
  chooseTrayItem(item, { timeoutMs = DEFAULT_TIMEOUT_MS } = {}) {
    return this.send(this.trayItemMessage(item), { timeoutMs });
  }

  // The same, for a program that may not have built its tray yet: tries until the tray takes it.
  chooseTrayItemOnceThere(item, { timeoutMs = DEFAULT_TIMEOUT_MS } = {}) {
    return waitUntil(`the tray to take "${item}"`, async () =>
      !(await this.send(this.trayItemMessage(item), { expectError: true })).error, { timeoutMs });
  }

  trayItemMessage(item) {
    const index = TRAY_ITEMS.indexOf(item);
    if (index < 0) throw new Error(`the tray has no item ${item}`);
    return { do: 'post_message', class: TRAY_WINDOW_CLASS, message: WM_COMMAND, wparam: 100 + index };
  }

  // Closes the main window as its close button does (it hides; the view goes later).
  closeWindow() {
    return this.send({ do: 'close_window' });
  }

  withTimeout(promise, timeoutMs, what) {
    let timer;
    const timeout = new Promise((_, reject) => {
      timer = setTimeout(
        () => reject(new Error(`timed out after ${timeoutMs} ms waiting for ${what}\n${this.tail()}`)),
        timeoutMs,
      );
    });
    return Promise.race([promise, timeout]).finally(() => clearTimeout(timer));
  }

  /* ---- the record ---- */

  // Every record line so far, parsed, in file order.
  records() {
    this.readNew();
    return this.parsed;
  }

  // Where the record stands now: pass it as `from` to wait only for what comes after.
  mark() {
    return this.records().length;
  }

  readNew() {
    let handle;
    try {
      handle = fs.openSync(this.recordPath, 'r');
    } catch (error) {
      if (error.code === 'ENOENT') return;
      throw error;
    }
    try {
      const size = fs.fstatSync(handle).size;
      if (size <= this.readOffset) return;
      const buffer = Buffer.alloc(size - this.readOffset);
      const got = fs.readSync(handle, buffer, 0, buffer.length, this.readOffset);
      this.readOffset += got;
      // Bytes, not characters, until a whole line is there: a character may be split between reads.
      this.partial = Buffer.concat([Buffer.from(this.partial, 'latin1'), buffer.subarray(0, got)]).toString('latin1');
      const lines = this.partial.split('\n');
      this.partial = lines.pop();
      for (const line of lines) {
        if (!line) continue;
        const text = Buffer.from(line, 'latin1').toString('utf8');
        try {
          this.parsed.push(JSON.parse(text));
        } catch (error) {
          throw new Error(`the record has a line that is not JSON: ${text}\n${error.message}`);
        }
      }
    } finally {
      fs.closeSync(handle);
    }
  }

  // The last lines of the record, for a failure's message.
  tail(count = 25) {
    const all = this.records();
    const shown = all.slice(-count).map((record) => JSON.stringify(record));
    return `last ${shown.length} of ${all.length} record lines (${this.recordPath}):\n  ${shown.join('\n  ')}`;
  }

  // The first record line at or after index `from` that matches; waits for it up to timeoutMs.
  // Resolves with the record; its index is `record.index`.
  waitFor(pattern, { timeoutMs = DEFAULT_TIMEOUT_MS, from = 0 } = {}) {
    const deadline = Date.now() + timeoutMs;
    return new Promise((resolve, reject) => {
      const look = () => {
        let all;
        try {
          all = this.records();
        } catch (error) {
          reject(error);
          return;
        }
        for (let index = from; index < all.length; index += 1) {
          if (matches(pattern, all[index])) {
            resolve(Object.assign({ index }, all[index]));
            return;
          }
        }
        if (Date.now() >= deadline) {
          reject(new Error(`timed out after ${timeoutMs} ms waiting for a record line matching ` +
            `${describe(pattern)} (from line ${from})\n${this.tail()}`));
          return;
        }
        setTimeout(look, POLL_MS);
      };
      look();
    });
  }

  // Waits for each pattern in turn, each after the one before; resolves with the records.
  async waitInOrder(patterns, { timeoutMs = DEFAULT_TIMEOUT_MS, from = 0 } = {}) {
    const found = [];
    let at = from;
    for (const pattern of patterns) {
      const record = await this.waitFor(pattern, { timeoutMs, from: at });
      found.push(record);
      at = record.index + 1;
    }
    return found;
  }

  /* ---- commands ---- */

  async connection(timeoutMs) {
    const deadline = Date.now() + timeoutMs;
    for (;;) {
      const open = this.connections.filter((socket) => !socket.destroyed && socket.writable);
      // A later copy that did not hand over would connect too: the newest one is the one running.
      if (open.length) return open[open.length - 1];
      if (Date.now() >= deadline) {
        throw new Error(`timed out after ${timeoutMs} ms waiting for the stand-in to connect\n${this.tail()}`);
      }
      await new Promise((resolve) => setTimeout(resolve, POLL_MS));
    }
  }

  // Sends a command and resolves with its done line once the stand-in has carried it out. A
  // command the stand-in refuses rejects, unless `expectError` is set.
  async send(command, { timeoutMs = DEFAULT_TIMEOUT_MS, expectError = false } = {}) {
    this.commands += 1;
    const id = `c${this.commands}`;
    const socket = await this.connection(timeoutMs);
    const from = this.mark();
    socket.write(`${JSON.stringify({ id, ...command })}\n`);
    const done = await this.waitFor({ done: id }, { timeoutMs, from });
    if (done.error && !expectError) {
      throw new Error(`the stand-in refused ${JSON.stringify(command)}: ${done.error}`);
    }
    return done;
  }

  // A call from the page over the bridge (app/shell/bridge_message.h): resolves with the answer
  // message the host posts back for it ({kind: "answer", id, value} or {..., error}).
  async call(kind, fields = {}, { timeoutMs = DEFAULT_TIMEOUT_MS } = {}) {
    this.calls += 1;
    const id = `${this.load}:${this.calls}`;
    const from = this.mark();
    await this.send({ do: 'message', source: PAGE_SOURCE, json: JSON.stringify({ id, kind, ...fields }) }, { timeoutMs });
    const posted = await this.waitFor(
      (record) => record.call === 'WebView.PostWebMessageAsJson' && answerOf(record)?.id === id,
      { timeoutMs, from },
    );
    return answerOf(posted);
  }

  // window.dezezaviv.invoke(command, args): resolves with the command's result (parsed), or
  // rejects with the host's error text.
  async invoke(command, args = {}, options = {}) {
    const answer = await this.call('invoke', { command, args }, options);
    if (typeof answer.error === 'string') throw new Error(answer.error);
    return JSON.parse(answer.value);
  }

  /* ---- Wine's tools in the program's prefix ---- */

  // Runs a Wine tool (`reg`, `cmd`...) in this program's prefix to its end; resolves with its
  // exit code and what it wrote. The output goes through a file, not a pipe, for runQuietly's
  // reason.
  async wineTool(args) {
    this.toolRuns = (this.toolRuns ?? 0) + 1;
    const file = path.join(this.folder, `tool-${this.toolRuns}.txt`);
    const out = fs.openSync(file, 'w');
    const code = await new Promise((resolve, reject) => {
      const child = spawn('wine', args, { env: this.env, stdio: ['ignore', out, out] });
      child.on('error', reject);
      child.on('exit', (exitCode, signal) => resolve(exitCode ?? signal));
    }).finally(() => fs.closeSync(out));
    const output = fs.readFileSync(file, 'utf8');
    fs.rmSync(file, { force: true });
    return { code, output };
  }

  // The values of a registry key of the prefix and of its subkeys, as `reg query KEY /s` lists
  // them: { 'HKEY_CURRENT_USER\\Software\\...': { '(Default)': 'text', 'URL Protocol': '' } } (every
  // value as its text); null when the key does not exist. Wine's reg leaves out a key that holds
  // nothing at all, so an empty key may be missing from the answer.
  async registry(key) {
    const { code, output } = await this.wineTool(['reg', 'query', key, '/s']);
    if (code !== 0) return null;
    const keys = {};
    let values = null;
    for (const line of output.split(/\r?\n/)) {
      if (/^HKEY_/.test(line)) {
        values = keys[line.trim()] = {};
        continue;
      }
      // "    name    REG_SZ    value": the name may hold single spaces, the value anything.
      const value = /^ {4}(.*?) {4}(REG_\w+)(?: {4}(.*))?$/.exec(line);
      if (value && values) values[value[1]] = value[3] ?? '';
    }
    return keys;
  }

  /* ---- the end ---- */

  // Ends whatever still runs in this program's Wine prefix and removes its folders (kept when
  // TD_KEEP_TEST_FILES is set, to look at the record afterwards).
  async dispose() {
    for (const socket of this.connections) socket.destroy();
    await new Promise((resolve) => this.server.close(() => resolve()));
    await runQuietly('wineserver', ['-k'], this.env);
    await Promise.all(this.children.map((copy) => copy.exited.catch(() => {})));
    if (!process.env.TD_KEEP_TEST_FILES) {
      await fsp.rm(this.folder, { recursive: true, force: true });
      await fsp.rm(this.prefix, { recursive: true, force: true });
    }
  }
}

// Polls `check` until it gives something truthy, which it resolves with. `what` names what is
// awaited, or is a function that says so once the time is up.
async function waitUntil(what, check, { timeoutMs = DEFAULT_TIMEOUT_MS } = {}) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const result = await check();
    if (result) return result;
    if (Date.now() >= deadline) {
      throw new Error(`timed out after ${timeoutMs} ms waiting for ${typeof what === 'function' ? what() : what}`);
    }
    await new Promise((resolve) => setTimeout(resolve, 200));
  }
}

function answerOf(record) {
  try {
    const message = JSON.parse(record.json);
    return message && message.kind === 'answer' ? message : null;
  } catch {
    return null;
  }
}

// Copies the program and the stand-in into a fresh folder, the caller's Wine prefix into a fresh
// prefix, starts that prefix's Wine server and services, and listens for the stand-in. `env`
// adds to the program's environment (e.g. WINEDEBUG=+msgbox to read its message boxes).
async function prepareProgram({ env: extraEnv = {} } = {}) {
  const template = process.env.WINEPREFIX;
  if (!template || !fs.existsSync(path.join(template, 'system.reg'))) {
    throw new Error('WINEPREFIX must name a Wine prefix made beforehand (wineboot -i)');
  }
  for (const file of [PROGRAM, STANDIN_DLL]) {
    if (!fs.existsSync(file)) throw new Error(`${file} does not exist: build it first`);
  }
  const folder = await fsp.mkdtemp(path.join(os.tmpdir(), 'td-windows-'));
  const prefix = `${folder}-prefix`;
  await fsp.cp(template, prefix, { recursive: true, preserveTimestamps: true, verbatimSymlinks: true });
  const copied = path.join(folder, PROGRAM_NAME);
  try {
    await fsp.link(PROGRAM, copied);
  } catch {
    await fsp.copyFile(PROGRAM, copied);
  }
  await fsp.copyFile(STANDIN_DLL, path.join(folder, 'WebView2Loader.dll'));

  const server = net.createServer();
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', resolve);
  });
  const env = {
    ...process.env,
    WINEPREFIX: prefix,
    TD_WEBVIEW2_STANDIN_RECORD: winePath(path.join(folder, 'record.jsonl')),
    TD_WEBVIEW2_STANDIN_CONTROL: `127.0.0.1:${server.address().port}`,
    ...extraEnv,
  };
  // Wine's server and services start now, detached from any pipe of ours.
  await runQuietly('wineserver', ['-p'], env);
  await runQuietly('wine', ['cmd', '/c', 'exit', '0'], env);
  return new Program({ folder, prefix, env, server });
}

module.exports = { prepareProgram, winePath, waitUntil, PAGE_SOURCE, DEFAULT_TIMEOUT_MS, PROGRAM, STANDIN_DLL };
