'use strict';

// Steps the window tests share: a program in the tray, its window shown, and the end every
// scenario comes to, where the stand-in's record must show no fault of the host's.

const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const PAGE = 'https://app.localhost/index.html';

// Starts the program in the tray; resolves once its loader is in use (the stand-in takes
// commands from then on).
async function startInTray(program) {
  program.start(['--minimized']);
  await program.waitFor({ call: 'Loader.GetAvailableCoreWebView2BrowserVersionString' });
}

// Shows the window as a later start does; resolves with the record's mark from before it.
async function showWindow(program) {
  const from = program.mark();
  assert.equal(await program.launch([]), 0);
  return from;
}

// Waits, from `from`, for a view made and its page loaded; resolves with the controller's and
// the view's object numbers.
async function waitForPage(program, from) {
  const made = await program.waitFor({ invoke: 'ControllerCompleted', hresult: '0x00000000' }, { from });
  const view = await program.waitFor({ call: 'Controller.get_CoreWebView2', object: made.object }, { from });
  await program.waitFor({ returned: 'NavigationCompleted', object: view.view }, { from });
  return { controller: made.object, view: view.view };
}

async function showPage(program) {
  return waitForPage(program, await showWindow(program));
}

// The program's own log, in its Wine prefix.
function programLog(program) {
  const file = path.join(program.prefix, 'drive_c', 'users', os.userInfo().username, 'AppData',
    'Local', 'example.tolmarin.dezezaviv', 'logs', 'tolmarin-dezezaviv.log');
  return fs.existsSync(file) ? fs.readFileSync(file, 'utf8') : '';
}

// The texts of the message boxes the first copy showed (its Wine output, with WINEDEBUG=+msgbox).
function messageBoxTexts(program) {
  const output = fs.readFileSync(path.join(program.folder, 'wine-0.log'), 'latin1');
  return [...output.matchAll(/trace:msgbox:MSGBOX_OnInit L"((?:[^"\\]|\\.)*)"/g)].map((match) =>
    match[1].replaceAll('\\n', '\n').replaceAll('\\\\', '\\'));
}

// Waits for a message box with `text` in it.
async function waitForMessageBox(program, text, { timeoutMs = 60_000 } = {}) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const boxes = messageBoxTexts(program);
    if (boxes.some((box) => box.includes(text))) return boxes;
    if (Date.now() >= deadline) {
      assert.fail(`no message box said ${JSON.stringify(text)}; boxes: ${JSON.stringify(boxes)}`);
    }
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

// Quits as the tray's "Quit" does, then checks the whole record for the host's faults
// (assertNoHostFaults).
async function quitAndCheckRecord(program) {
  assert.equal(await program.quit(), 0);
  const exit = await program.waitFor({ exit: true });
  const records = program.records();
  assertNoHostFaults(records, exit);
  return records;
}

// Checks one run's record lines, up to its exit line, for the host's faults: a reference it kept,
// an object it never let go, a call off its UI thread, a view closed inside one of its own
// handlers, a call on a closed view, a controller dropped without closing it.
function assertNoHostFaults(records, exit) {
  const live = Object.fromEntries(Object.entries(exit.live).filter(([, count]) => count !== 0));
  assert.deepEqual(
    {
      leaks: records.filter((record) => record.leak),
      live,
      pending: exit.pending,
      offThread: records.filter((record) => record.call && record.ui === false),
      closedInsideHandler: records.filter((record) => record.call === 'Controller.Close' && record.in_handler),
      callsOnClosedViews: records.filter((record) => record.closed),
      droppedWithoutClose: records.filter((record) => record.released_open),
    },
    { leaks: [], live: {}, pending: 0, offThread: [], closedInsideHandler: [], callsOnClosedViews: [], droppedWithoutClose: [] },
  );
}

module.exports = {
  PAGE,
  startInTray,
  showWindow,
  waitForPage,
  showPage,
  programLog,
  messageBoxTexts,
  waitForMessageBox,
  quitAndCheckRecord,
  assertNoHostFaults,
};
