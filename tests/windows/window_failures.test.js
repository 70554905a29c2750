'use strict';

// How the real Windows program's window host meets the WebView2 runtime's failures and its late
// answers, with the stand-in runtime failing on cue (webview2_standin/PROTOCOL.md). Each failure
// must be told in the window and the log, and no view may be closed inside the runtime's own
// handlers or outlive the window's release.

const assert = require('node:assert/strict');
const { test } = require('node:test');
const { prepareProgram } = require('./program');
const {
  startInTray, showWindow, waitForPage, showPage, programLog, messageBoxTexts, waitForMessageBox,
  quitAndCheckRecord,
} = require('./window_steps');

// HRESULTs as the stand-in takes them (signed 32-bit numbers).
const E_FAIL = 0x80004005 | 0;
const E_ABORT = 0x80004004 | 0;
const E_ACCESSDENIED = 0x80070005 | 0;
const SERVER_UNREACHABLE = 6;

const WM_CLOSE = 0x0010;
const WM_TIMER = 0x0113;
const RELEASE_TIMER = 1;
const MAIN_WINDOW = 'TolmarinDezezavivMain';

const BROWSER_PROCESS_EXITED = 0;
const RENDER_PROCESS_EXITED = 1;
const RENDER_PROCESS_UNRESPONSIVE = 2;
const GPU_PROCESS_EXITED = 6;

// Each failure while the view is made, and the words the window and the log must have for it.
const FAILURES = [
  ['the runtime refuses to start', { do: 'fail', what: 'environment', when: 'call', hresult: E_FAIL },
    /the WebView2 runtime could not be started \(error 0x80004005\)/],
  ['the runtime fails while starting', { do: 'fail', what: 'environment', when: 'completion', hresult: E_FAIL },
    /the WebView2 runtime did not start \(error 0x80004005\)/],
  ['the runtime cannot write its data folder', { do: 'fail', what: 'environment', when: 'completion', hresult: E_ACCESSDENIED },
    /the WebView2 runtime did not start: its data folder C:\\users\\[^\\]+\\AppData\\Local\\example\.tolmarin\.dezezaviv\\WebView2 cannot be written \(error 0x80070005\)/],
  ['the view is refused', { do: 'fail', what: 'controller', when: 'call', hresult: E_FAIL },
    /the web view could not be created \(error 0x80004005\)/],
  ['the view fails while being made', { do: 'fail', what: 'controller', when: 'completion', hresult: E_FAIL },
    /the web view could not be created \(error 0x80004005\)/],
  ['the bridge script is refused', { do: 'fail', what: 'script', when: 'completion', hresult: E_FAIL },
    /the page's bridge could not be installed \(error 0x80004005\)/],
  ['the page does not load', { do: 'next_navigation', success: false, status: SERVER_UNREACHABLE },
    /the page did not load \(WebView2 status 6\)/],
];

for (const [name, failure, words] of FAILURES) {
  test(`${name}: the window and the log say so, and the view is let go from the message loop`, { timeout: 300_000 }, async (t) => {
    const program = await prepareProgram({ env: { WINEDEBUG: '-all,+msgbox' } });
    t.after(() => program.dispose());
    await startInTray(program);
    await program.send(failure);
    await showWindow(program);

    const boxes = await waitForMessageBox(program, 'The window cannot show its page');
    const box = boxes.find((text) => text.includes('The window cannot show its page'));
    assert.match(box, words);
    assert.match(box, /Quit Tolmarin Dezezaviv from its tray icon and start it again\.$/);
    assert.match(programLog(program), words);
    await quitAndCheckRecord(program);
  });
}

test('a view whose making was cancelled is no failure: the next show makes it again', { timeout: 300_000 }, async (t) => {
  const program = await prepareProgram({ env: { WINEDEBUG: '-all,+msgbox' } });
  t.after(() => program.dispose());
  await startInTray(program);
  await program.send({ do: 'fail', what: 'controller', when: 'completion', hresult: E_ABORT });
  const first = await showWindow(program);
  await program.waitFor({ returned: 'ControllerCompleted' }, { from: first });
  const page = await waitForPage(program, await showWindow(program));
  assert.ok(page.view);
  assert.match(programLog(program), /making the view was cancelled/);
  assert.deepEqual(messageBoxTexts(program), []);
  await quitAndCheckRecord(program);
});

// The window is closed and its view released while the runtime is still making it; the late
// answer must make nothing (a browser left running in the tray), and the next show starts afresh.
for (const held of ['environment', 'controller']) {
  test(`${held === "environment" ? "an" : "a"} ${held} that arrives after the window released its view makes nothing`, { timeout: 300_000 }, async (t) => {
    const program = await prepareProgram();
    t.after(() => program.dispose());
    await startInTray(program);
    await program.send({ do: 'hold', what: held });
    const from = await showWindow(program);
    await program.waitFor({ call: held === 'environment' ? 'Loader.CreateCoreWebView2EnvironmentWithOptions' : 'Environment.CreateCoreWebView2Controller' }, { from });
    // No view yet: the window's close button and the end of the release delay, as messages.
    await program.send({ do: 'post_message', class: MAIN_WINDOW, message: WM_CLOSE });
    await program.send({ do: 'post_message', class: MAIN_WINDOW, message: WM_TIMER, wparam: RELEASE_TIMER });

    const released = program.mark();
    await program.send({ do: 'release', what: held });
    if (held === 'environment') {
      // The host would have asked for a view inside the handler, before it returned.
      await program.waitFor({ returned: 'EnvironmentCompleted' }, { from: released });
      assert.deepEqual(program.records().slice(released).filter((record) => record.call === 'Environment.CreateCoreWebView2Controller'), []);
    } else {
      const late = await program.waitFor({ returned: 'ControllerCompleted' }, { from: released });
      await program.waitFor({ call: 'Controller.Close', object: late.object, in_handler: false }, { from: released });
      assert.deepEqual(program.records().slice(released).filter((record) => record.call === 'Controller.get_CoreWebView2'), []);
    }

    await showPage(program);
    await quitAndCheckRecord(program);
  });
}

test('process failures: a helper is left to the runtime, a page that ended is reloaded, one that hangs only once it has hung for long, and a browser that ended is made anew', { timeout: 300_000 }, async (t) => {
  const program = await prepareProgram();
  t.after(() => program.dispose());
  await startInTray(program);
  const first = await showPage(program);
  const reloads = (from) => program.records().slice(from).filter((record) => record.call === 'WebView.Reload');

  let from = program.mark();
  await program.send({ do: 'process_failed', kind: GPU_PROCESS_EXITED });
  // A page that is busy for a moment is reported a few times; it keeps its page and its calls.
  for (let report = 0; report < 3; report += 1) {
    await program.send({ do: 'process_failed', kind: RENDER_PROCESS_UNRESPONSIVE });
  }
  assert.equal((await program.invoke('get_status')).paired, false);
  assert.deepEqual(reloads(from), []);
  assert.deepEqual(program.records().slice(from).filter((record) => record.call === 'Controller.Close'), []);

  from = program.mark();
  await program.send({ do: 'process_failed', kind: RENDER_PROCESS_EXITED });
  await program.waitFor({ call: 'WebView.Reload', object: first.view }, { from });
  await program.waitFor({ returned: 'NavigationCompleted', object: first.view }, { from });

  // Reported again and again, as the runtime does every few seconds: reloaded once, after ten
  // seconds of it. The reports are paced like the runtime's; the test waits on the reload.
  from = program.mark();
  const reports = [];
  while (!reloads(from).length && reports.length < 12) {
    reports.push(await program.send({ do: 'process_failed', kind: RENDER_PROCESS_UNRESPONSIVE }));
    if (!reloads(from).length) await new Promise((resolve) => setTimeout(resolve, 2_000));
  }
  const [reload] = reloads(from);
  assert.ok(reload, `no reload after ${reports.length} reports`);
  assert.ok(reload.ms - reports[0].ms >= 10_000, `reloaded ${reload.ms - reports[0].ms} ms after the first report`);
  await program.waitFor({ returned: 'NavigationCompleted', object: first.view }, { from: reload.index });
  assert.equal(reloads(from).length, 1);

  // The runtime closes a view whose browser ended by itself: nothing more is asked of it, not
  // even by the focus that comes back to the window as its view goes, nor a Close of the host's;
  // the handlers it lets go of are not kept, and the new view is a whole one.
  from = program.mark();
  await program.send({ do: 'process_failed', kind: BROWSER_PROCESS_EXITED });
  const closed = await program.waitFor({ runtime_closed: 'Controller', object: first.controller }, { from });
  const again = await waitForPage(program, from);
  assert.notEqual(again.controller, first.controller);
  assert.equal((await program.invoke('get_status')).paired, false);
  const afterClose = program.records().slice(closed.index);
  assert.deepEqual(
    afterClose.filter((record) => record.closed || record.leak ||
      (record.call && [first.controller, first.view].includes(record.object))),
    []);

  await quitAndCheckRecord(program);
});
