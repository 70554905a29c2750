'use strict';

// The page's bridge and what the view lets the page do, in the real Windows program under Wine
// with the stand-in runtime playing the page (webview2_standin/PROTOCOL.md).

const assert = require('node:assert/strict');
const { test } = require('node:test');
const { prepareProgram } = require('./program');
const { PAGE, startInTray, showPage, quitAndCheckRecord } = require('./window_steps');

// One call of each kind the page can make, and how its answer must look: `value` (the JSON text
// the program answered, checked by a function) or `error` (a pattern of the refusal).
const CALLS = [
  ['get_status', 'invoke', { command: 'get_status', args: {} }, { value: (status) => status.paired === false }],
  ['pair with a code that is not text', 'invoke', { command: 'pair', args: { code: 5 } }, { error: /code/ }],
  ['unpair while unpaired', 'invoke', { command: 'unpair', args: {} }, { value: (result) => result === null }],
  ['sync_now while unpaired', 'invoke', { command: 'sync_now', args: {} }, { value: (result) => result.files_sent === 0 }],
  ['set_game_root with a number', 'invoke', { command: 'set_game_root', args: { path: 5 } }, { error: /path/ }],
  ['set_game_root back to searching', 'invoke', { command: 'set_game_root', args: { path: null } }, { value: (result) => result === null }],
  ['open_site outside the site', 'invoke', { command: 'open_site', args: { path: 'https://elsewhere.example/' } }, { error: /^Not a page on the site$/ }],
  ['answer_pairing_link with no answer', 'invoke', { command: 'answer_pairing_link', args: { replace: 'yes' } }, { error: /replace/ }],
  ['a command the bridge does not pass', 'invoke', { command: 'run', args: {} }, { error: /^not allowed: run$/ }],
  ['autostart.isEnabled', 'autostart', { operation: 'isEnabled' }, { value: (enabled) => typeof enabled === 'boolean' }],
  ['autostart.disable', 'autostart', { operation: 'disable' }, { value: (result) => result === null }],
  ['autostart after disable', 'autostart', { operation: 'isEnabled' }, { value: (enabled) => enabled === false }],
  ['an operation autostart does not have', 'autostart', { operation: 'remove' }, { error: /^not allowed: autostart\.remove$/ }],
  ['a kind of call that does not exist', 'shell', { command: 'cmd' }, { error: /^not allowed: shell$/ }],
];

test('the bridge answers each kind of call, refuses what it does not pass and anything from another origin, and the view refuses what the page must not do', { timeout: 300_000 }, async (t) => {
  const program = await prepareProgram();
  t.after(() => program.dispose());
  await startInTray(program);
  const { view } = await showPage(program);

  for (const [name, kind, fields, expected] of CALLS) {
    const answer = await program.call(kind, fields);
    if (expected.error) {
      assert.equal(typeof answer.error, 'string', `${name}: ${JSON.stringify(answer)}`);
      assert.match(answer.error, expected.error, name);
    } else {
      assert.equal(answer.error, undefined, `${name}: ${JSON.stringify(answer)}`);
      assert.ok(expected.value(JSON.parse(answer.value)), `${name}: ${answer.value}`);
    }
  }

  // A message from anything but the page's own origin is refused and has no effect.
  const foreign = 'https://app.localhost.attacker.example/index.html';
  const from = program.mark();
  await program.send({ do: 'message', source: foreign, json: JSON.stringify({ id: 'x:1', kind: 'autostart', operation: 'enable' }) });
  const refused = await program.waitFor((record) => record.call === 'WebView.PostWebMessageAsJson' && record.json.includes('"x:1"'), { from });
  assert.deepEqual(JSON.parse(refused.json), { kind: 'answer', id: 'x:1', error: 'not allowed' });
  const after = await program.call('autostart', { operation: 'isEnabled' });
  assert.equal(after.value, 'false');

  // Navigations elsewhere, new windows, permissions and downloads are refused; a file the page
  // does not have is a 404 with the page's headers.
  const cases = [
    [{ do: 'navigate', uri: 'https://elsewhere.example/' }, { outcome: 'NavigationStarting', uri: 'https://elsewhere.example/', cancelled: true }],
    [{ do: 'new_window', uri: 'https://elsewhere.example/' }, { outcome: 'NewWindowRequested', handled: true }],
    [{ do: 'permission', kind: 3 }, { outcome: 'PermissionRequested', state: 2 }],
    [{ do: 'download', uri: `${PAGE}?file` }, { outcome: 'DownloadStarting', cancelled: true }],
    [{ do: 'request', uri: 'https://app.localhost/missing.js' }, { outcome: 'WebResourceRequested', uri: 'https://app.localhost/missing.js', status: 404 }],
  ];
  for (const [command, outcome] of cases) {
    const before = program.mark();
    await program.send(command);
    await program.waitFor({ ...outcome, object: view }, { from: before, timeoutMs: 30_000 });
  }
  // The refused navigation ends in a cancelled load, which is no failure of the page: the
  // bridge still answers.
  assert.equal((await program.invoke('get_status')).paired, false);

  await quitAndCheckRecord(program);
});
