'use strict';

// The Windows bridge script (app/shell/win/webview2/bridge_transport_webview2.js joined to the
// shared app/shell/bridge.js, as the build joins them) against a stand-in for WebView2's
// window.chrome.webview: calls, answers, events, and answers that arrive after the page reloaded.

const assert = require('node:assert/strict');
const { test } = require('node:test');
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');
const { webcrypto } = require('node:crypto');

const shellFile = (name) => fs.readFileSync(path.join(__dirname, '../../app/shell', name), 'utf8');
const SCRIPT =
  "(() => {\n'use strict';\n" +
  shellFile('win/webview2/bridge_transport_webview2.js') +
  '\n' +
  shellFile('bridge.js') +
  '})();\n';

// One load of the page: the script run in a fresh global, with the messages it posts kept and a
// way to hand it messages from the program.
function loadPage() {
  const listeners = [];
  const posted = [];
  const window = {
    crypto: webcrypto,
    chrome: {
      webview: {
        postMessage: (message) => posted.push(JSON.parse(JSON.stringify(message))),
        addEventListener: (type, listener) => {
          if (type === 'message') listeners.push(listener);
        },
      },
    },
  };
  window.window = window;
  vm.runInNewContext(SCRIPT, window);
  return {
    bridge: window.dezezaviv,
    posted,
    receive: (data) => listeners.forEach((listener) => listener({ data })),
  };
}

const answer = (id, value) => ({ kind: 'answer', id, value: JSON.stringify(value) });
const settledState = (promise) =>
  Promise.race([promise.then(() => 'resolved', () => 'rejected'), new Promise((r) => setImmediate(() => r('pending')))]);

test('a call posts its request with an id, and the answer naming that id settles it', async () => {
  const page = loadPage();
  const status = page.bridge.invoke('get_status');
  const folder = page.bridge.dialog.open({ directory: true, title: 'Pick' });
  assert.equal(page.posted.length, 2);
  const [first, second] = page.posted;
  assert.match(first.id, /^[0-9a-f-]{36}:1$/);
  assert.equal(second.id, first.id.replace(/:1$/, ':2'));
  assert.deepEqual({ ...first, id: undefined }, { id: undefined, kind: 'invoke', command: 'get_status', args: {} });
  assert.deepEqual({ ...second, id: undefined }, { id: undefined, kind: 'dialog', options: { directory: true, title: 'Pick' } });

  // Answered out of order; the value keeps the key order the program wrote.
  page.receive({ kind: 'answer', id: second.id, error: 'cancelled by the user' });
  page.receive({ kind: 'answer', id: first.id, value: '{"z":1,"a":2}' });
  assert.deepEqual(Object.keys(await status), ['z', 'a']);
  await assert.rejects(folder, (error) => error === 'cancelled by the user');

  // A second answer to a settled call, and messages that are not answers, change nothing.
  const later = page.bridge.autostart.isEnabled();
  const third = page.posted[2];
  page.receive(answer(first.id, 'again'));
  page.receive({ kind: 'event-ish', id: third.id, value: 'true' });
  page.receive({ id: third.id, value: 'true' });
  page.receive('text');
  page.receive(null);
  assert.equal(await settledState(later), 'pending');
  page.receive(answer(third.id, true));
  assert.equal(await later, true);
});

test('after a reload, answers meant for the earlier load never settle the new page\'s calls', async () => {
  const before = loadPage();
  const stale = before.bridge.invoke('get_status');
  const staleId = before.posted[0].id;

  const after = loadPage();  // the user pressed F5 while get_status was running
  const fresh = after.bridge.invoke('get_status');
  const freshId = after.posted[0].id;
  assert.notEqual(freshId, staleId);
  assert.match(freshId, /:1$/);

  // The program answers the earlier call; WebView2 delivers it to the page shown now.
  after.receive(answer(staleId, { paired: false }));
  assert.equal(await settledState(fresh), 'pending');
  after.receive(answer(freshId, { paired: true }));
  assert.equal(JSON.stringify(await fresh), '{"paired":true}');
  assert.equal(await settledState(stale), 'pending');
});

test('events reach their listeners until they stop listening', async () => {
  const page = loadPage();
  const seen = [];
  const stop = await page.bridge.listen('status', (payload) => seen.push(payload));
  page.receive({ kind: 'event', event: 'status', payload: { paired: true } });
  page.receive({ kind: 'event', event: 'other', payload: 1 });
  stop();
  page.receive({ kind: 'event', event: 'status', payload: { paired: false } });
  assert.deepEqual(seen, [{ paired: true }]);
  assert.equal(page.posted.length, 0);
});
