'use strict';

// What each button, the pairing form and the checkbox ask of the program, and
// how their failures reach the user.

const assert = require('node:assert/strict');
const { test, usePage, statusRecord, NOW } = require('./harness');

const open = usePage();
const unpaired = (fields = {}) => statusRecord({ paired: false, ...fields });
const commands = async (view) => (await view.calls()).map((call) => call.command);
const WAITING_LINK = { pairing_link_waiting: true, pairing_link_code: 'M5ED Q972' };
const UNPAIRED_MESSAGE = "Unpaired. Pair again from the website's Settings page to keep syncing.";

test('the pairing code is cleaned of everything but ASCII letters and digits, case kept', async () => {
  const view = await open({ status: unpaired() });
  const cases = [
    ['abcd-2345', 'abcd2345'],
    ['AB12 cd34', 'AB12cd34'],
    ['\u00e9x-\u00df7 q', 'x7q'],
    ['  - -  ', null],
    ['', null],
  ];
  for (const [typed, sent] of cases) {
    const before = await view.count('pair');
    await view.page.locator('#code').fill('');
    await view.page.locator('#code').pressSequentially(typed);
    await view.page.locator('#code').press('Enter');
    await view.settled();
    const calls = (await view.calls('pair')).slice(before);
    assert.deepEqual(calls.map((call) => call.args), sent === null ? [] : [{ code: sent }], JSON.stringify(typed));
    assert.equal(await view.page.locator('#code').inputValue(), sent === null ? typed : '', 'input after ' + JSON.stringify(typed));
  }
  assert.ok(view.page.url().endsWith('/'), 'the form did not navigate');
  await view.close();
});

test('a pairing in progress says so and blocks a second one; success empties the code and renders afresh', async () => {
  const view = await open({ status: unpaired(), answers: { pair: { hold: true } } });
  await view.page.evaluate(() => { window.stillHere = true; });
  await view.page.locator('#code').fill('ab12cd34');
  await view.page.click('#pair-form button');
  assert.equal(await view.disabled('#pair-form button'), true);
  assert.equal(await view.text('pair-note'), 'Pairing\u2026');
  assert.equal(await view.visible('pair-note'), true);
  await view.page.locator('#code').press('Enter');
  await view.settled();
  assert.equal(await view.count('pair'), 1);

  await view.setStatus(statusRecord({ paired: true }));
  const statusCalls = await view.count('get_status');
  await view.settle('pair', { value: null });
  assert.equal(await view.count('get_status'), statusCalls + 1);
  assert.equal(await view.page.locator('#code').inputValue(), '');
  assert.equal(await view.disabled('#pair-form button'), false);
  assert.equal(await view.visible('paired'), true);
  assert.equal(await view.text('pair-note'), '');
  assert.equal(await view.page.evaluate(() => window.stillHere), true, 'the page was not reloaded');
  await view.close();
});

test('a failed pairing shows its message under the code field, which keeps the code', async () => {
  const expired = 'That code has expired. Get a new one on the website.';
  const view = await open({ status: unpaired({ last_error: 'An older problem' }), answers: { pair: { hold: true } } });
  await view.page.locator('#code').fill('ab12cd34');
  await view.page.click('#pair-form button');
  assert.equal(await view.text('pair-note'), 'Pairing\u2026');
  await view.settle('pair', { error: expired });
  assert.deepEqual((await commands(view)).filter((c) => c !== 'autostart.isEnabled'), ['get_status', 'pair', 'get_status']);
  assert.equal(await view.text('pair-note'), expired);
  assert.equal(await view.page.locator('#code').getAttribute('aria-invalid'), 'true');
  assert.equal(await view.page.getByRole('textbox', { name: 'Pairing code' }).getAttribute('aria-describedby'), 'pair-note');
  assert.equal(await view.text('error'), 'An older problem', 'the Sync card keeps the fresh record');
  assert.equal(await view.page.locator('#code').inputValue(), 'ab12cd34');
  assert.equal(await view.disabled('#pair-form button'), false);

  // The mocked record keeps no pairing error, so the page's note alone holds the
  // failure: the re-render keeps it; a record that carries it keeps it too.
  await view.page.clock.runFor(30_000);
  assert.deepEqual(await view.problemLines(), { 'pair-note': expired, error: 'An older problem' });
  await view.emit('status', unpaired({ pairing_error: expired }));
  assert.deepEqual(await view.problemLines(), { 'pair-note': expired });

  // Pair on an empty field: a hint in place of the old failure, and nothing sent.
  await view.page.locator('#code').fill('');
  await view.page.click('#pair-form button');
  await view.settled();
  assert.equal(await view.text('pair-note'), 'Type the code the website shows first.');
  assert.equal(await view.page.locator('#code').getAttribute('aria-invalid'), 'false');
  assert.equal(await view.page.evaluate(() => document.activeElement.id), 'code');
  assert.equal(await view.count('pair'), 1);

  // Paired by a link meanwhile, then unpaired: the field starts afresh.
  await view.emit('status', statusRecord({ paired: true }));
  await view.emit('status', unpaired());
  assert.equal(await view.text('pair-note'), '');
  await view.close();
});

// How a player puts text in the code box: key by key, in one piece as a drop puts
// it, written through an input method, or from the clipboard.
const putIn = {
  type: (box, text) => box.pressSequentially(text),
  insert: (box, text) => box.page().keyboard.insertText(text),
  compose: async (box, text) => {
    const session = await box.page().context().newCDPSession(box.page());
    await session.send('Input.imeSetComposition', { text, selectionStart: text.length, selectionEnd: text.length });
    await session.send('Input.insertText', { text });
    await session.detach();
  },
  paste: async (box, text) => {
    await box.page().evaluate((value) => navigator.clipboard.writeText(value), text);
    await box.press('ControlOrMeta+V');
  },
};

test('the code box holds eight letters and digits however they come, and a pasted link or label gives its code', async () => {
  const view = await open({ status: unpaired() });
  await view.context.grantPermissions(['clipboard-read', 'clipboard-write']);
  const box = view.page.locator('#code');
  const link = 'dadideviviradoroz://pair?code=';
  const cases = [
    // [how, in the box before, put in at its end, the box shows, the code pair sends]
    // Separators never count towards the eight; a ninth letter or digit finds no room.
    ['type', '', 'M5ED - Q972', 'M5ED - Q972', 'M5EDQ972'],
    ['type', '', 'AB12\u2014cd34 x', 'AB12\u2014cd34 ', 'AB12cd34'],
    ['type', 'M5ED ', 'Q972XY', 'M5ED Q972', 'M5EDQ972'],
    ['insert', '', 'M5ED Q972 XYZ', 'M5ED Q972', 'M5EDQ972'],
    ['insert', 'M5', 'ED - Q972 XYZ', 'M5ED - Q972', 'M5EDQ972'],
    ['compose', 'M5ED Q9', '72X', 'M5ED Q972', 'M5EDQ972'],
    // A pasted link, or a code with words around it, gives the code alone, in place of
    // whatever the box held, shown as the website shows it.
    ['paste', '', link + 'M5EDQ972', 'M5ED Q972', 'M5EDQ972'],
    ['paste', '', link + 'M5ED+Q972', 'M5ED Q972', 'M5EDQ972'],
    ['paste', '', link + 'M5ED%20Q972&from=settings', 'M5ED Q972', 'M5EDQ972'],
    ['paste', 'UQC3 9BJN', 'Open <dadideviviradoroz://pair/?code=m5ed-q972> in the app.', 'm5ed q972', 'm5edq972'],
    ['paste', '', 'Code: M5ED Q972', 'M5ED Q972', 'M5EDQ972'],
    ['paste', 'UQC3', 'Your pairing code is M5ED-Q972. It pairs once.', 'M5ED Q972', 'M5EDQ972'],
    ['paste', '', 'Pair with M5ED Q972 in the app', 'M5ED Q972', 'M5EDQ972'],
    ['paste', '', 'UQC3 9BJN, UQC3 9BJN', 'UQC3 9BJN', 'UQC39BJN'],
    // A code pasted alone loses the white space around it.
    ['paste', '', '  UQC3 9BJN ', 'UQC3 9BJN', 'UQC39BJN'],
    ['paste', '', '\tuqc3\n9bjn\r\n', 'uqc3 9bjn', 'uqc39bjn'],
    ['paste', '', ' UQC3   -  9BJN ', 'UQC3 9BJN', 'UQC39BJN'],
    ['paste', 'UQC3 9BJN', '', 'UQC3 9BJN', 'UQC39BJN'],
    // Part of a code goes in where the caret is, as typed.
    ['paste', 'UQC3 ', ' 9BJN  ', 'UQC3 9BJN', 'UQC39BJN'],
    ['paste', 'UQC3 9BJN', '  ', 'UQC3 9BJN', 'UQC39BJN'],
    // Text that holds no code, or could hold either of two, goes in as typed: no
    // code is made up from it.
    ['paste', '', 'dadideviviradoroz://pair', 'dadidevi', 'dadidevi'],
    ['paste', '', link, 'dadidevi', 'dadidevi'],
    ['paste', '', 'Code: expired', 'Code: expi', 'Codeexpi'],
    ['paste', '', 'PAIR WITH M5ED Q972', 'PAIR WITH', 'PAIRWITH'],
  ];
  for (const [how, before, text, shown, sent] of cases) {
    const label = JSON.stringify([how, before, text]);
    await box.fill(before);
    await box.press('End');
    await putIn[how](box, text);
    assert.equal(await box.inputValue(), shown, label);
    const calls = await view.count('pair');
    await box.press('Enter');
    await view.waitForCall('pair', calls + 1);
    assert.deepEqual((await view.calls('pair')).at(-1).args, { code: sent }, label);
  }
  await view.close();
});

test('the code box takes the focus when the unpaired panel appears, unless the player is elsewhere', async () => {
  const focused = (view) => view.page.evaluate(() => document.activeElement?.id ?? '');
  const cases = [
    { name: 'opened unpaired', start: unpaired(), focus: 'code' },
    { name: 'opened paired', start: statusRecord(), focus: '' },
    { name: 'unpaired later', start: statusRecord(), then: unpaired(), focus: 'code' },
    // A control in the panel that went away holds the focus no more.
    { name: 'unpaired from a site button', start: statusRecord(), before: '#open-site', then: unpaired(), focus: 'code' },
    { name: 'unpaired while at the start box', start: statusRecord(), before: '#autostart', then: unpaired(), focus: 'autostart' },
    // Only the panel's appearing takes the focus: a record that keeps it shown leaves the player be.
    { name: 'a later record while elsewhere', start: unpaired(), before: '#search', then: unpaired(), focus: 'search' },
    // The question comes first; once it is answered the focus goes back to the box.
    { name: 'a link question', start: unpaired(WAITING_LINK), focus: 'link-keep', answered: 'code' },
  ];
  for (const c of cases) {
    const view = await open({ status: c.start });
    if (c.before) await view.page.locator(c.before).focus();
    if (c.then) await view.emit('status', c.then);
    assert.equal(await focused(view), c.focus, c.name);
    if (c.answered) {
      await view.setStatus(c.start.paired ? statusRecord() : unpaired());
      await view.page.keyboard.press('Escape');
      await view.settled();
      assert.equal(await focused(view), c.answered, c.name + ', answered');
    }
    if (c.focus === 'code') {
      await view.page.keyboard.type('m5ed');
      assert.equal(await view.page.locator('#code').inputValue(), 'm5ed', c.name);
    }
    await view.close();
  }
});

test('the code box takes the focus without scrolling away the line the player reads', async () => {
  const view = await open({ status: statusRecord({ last_error: 'The site refused the token.' }) });
  await view.page.setViewportSize({ width: 460, height: 260 });
  await view.page.locator('#error').scrollIntoViewIfNeeded();
  await view.emit('status', unpaired({ last_error: UNPAIRED_MESSAGE }));
  assert.equal(await view.page.evaluate(() => document.activeElement.id), 'code');
  const line = await view.page.evaluate(() => {
    const box = document.getElementById('error').getBoundingClientRect();
    return { top: box.top >= 0, bottom: box.bottom <= window.innerHeight };
  });
  assert.deepEqual(line, { top: true, bottom: true }, 'the error line is still in view');
  await view.close();
});

test('Unpair asks in the page and unpairs only on a yes', async () => {
  const question = 'Unpair this PC? Your characters stop syncing until you pair it again.';
  const view = await open();
  view.page.on('dialog', (dialog) => {
    view.problems.push('the engine\'s own dialog: ' + dialog.message());
    dialog.dismiss();
  });
  const dialog = view.page.getByRole('dialog', { name: question });
  const cases = [
    { answer: 'Cancel', act: () => dialog.getByRole('button', { name: 'Cancel' }).click(), unpairs: false },
    { answer: 'Escape', act: () => view.page.keyboard.press('Escape'), unpairs: false },
    { answer: 'Unpair', act: () => dialog.getByRole('button', { name: 'Unpair' }).click(), unpairs: true },
  ];
  for (const c of cases) {
    if (c.unpairs) await view.setStatus(statusRecord({ paired: false }));
    const before = (await view.calls()).length;
    await view.page.click('#unpair');
    assert.equal(await dialog.isVisible(), true, c.answer);
    assert.equal(await view.page.evaluate(() => document.activeElement.closest('dialog')?.id), 'unpair-dialog', 'focus in the dialog');
    await view.settled();
    assert.deepEqual((await commands(view)).slice(before), [], 'nothing before the answer');

    await c.act();
    await view.settled();
    assert.equal(await dialog.isVisible(), false, c.answer);
    assert.deepEqual((await commands(view)).slice(before), c.unpairs ? ['unpair', 'get_status'] : [], c.answer);
    assert.equal(await view.visible('unpaired'), c.unpairs, c.answer);
    assert.equal(await view.page.evaluate(() => document.activeElement.id), c.unpairs ? 'code' : 'unpair', 'focus after ' + c.answer);
  }
  await view.close();
});

test('Sync now stays disabled until its command answers, even when a record arrives meanwhile', async () => {
  const view = await open({ answers: { sync_now: { hold: true } } });
  await view.page.click('#sync');
  assert.equal(await view.disabled('#sync'), true);
  await view.emit('status', statusRecord({ last_sync: 'Sent 2 characters from 1 file', last_sync_at: statusRecord().last_sync_at }));
  assert.equal(await view.disabled('#sync'), true, 'a status event during the sync');
  await view.settle('sync_now', { value: { characters: 2, files_sent: 1, files_found: 1 } });
  assert.equal((await commands(view)).at(-1), 'get_status');
  assert.equal(await view.disabled('#sync'), false);
  assert.equal(await view.visible('error'), false);
  await view.close();
});

test('Sync now says there was nothing to send only when it found no saved file', async () => {
  const nothing = 'Nothing to send: no saved file was found. Play, then log out or type /reload.';
  const view = await open();
  const steps = [
    { answer: { value: { characters: 0, files_sent: 0, files_found: 0 } }, note: true },
    // Found, but all sent before: there was something to look at.
    { answer: { value: { characters: 0, files_sent: 0, files_found: 2 } }, note: false },
    { answer: { value: { characters: 5, files_sent: 1, files_found: 1 } }, note: false },
    { answer: { value: { characters: 0, files_sent: 0, files_found: 0 } }, note: true },
    // An older program answers with the characters sent, and sends only what it found.
    { answer: { value: 0 }, note: false },
    { answer: { value: { characters: 0, files_sent: 0, files_found: 0 } }, note: true },
    { answer: { error: 'Not paired' }, note: false },
  ];
  for (const [index, step] of steps.entries()) {
    await view.setAnswer('sync_now', step.answer);
    await view.page.click('#sync');
    await view.settled();
    const label = `step ${index}: ${JSON.stringify(step.answer)}`;
    assert.equal(await view.visible('sync-note'), step.note, label);
    assert.equal(await view.text('sync-note'), step.note ? nothing : '', label);
    assert.equal(await view.visible('error'), 'error' in step.answer, label);
  }

  await view.setAnswer('sync_now', { value: { characters: 0, files_sent: 0, files_found: 0 } });
  await view.page.click('#sync');
  await view.settled();
  assert.equal(await view.page.locator('#sync-note').evaluate((note) => getComputedStyle(note).color), 'rgb(143, 124, 99)');
  await view.page.clock.runFor(30_000);
  assert.equal(await view.visible('sync-note'), true, 'kept by the re-render');
  await view.emit('status', statusRecord());
  assert.equal(await view.visible('sync-note'), false, 'gone at the next record');
  await view.close();
});

test('a failed sync shows its message over the fresh record', async () => {
  const view = await open({
    status: statusRecord({ last_error: 'An older problem' }),
    answers: { sync_now: { error: "Couldn't reach tolmarin.example: timed out" } },
  });
  await view.page.click('#sync');
  await view.settled();
  assert.deepEqual((await commands(view)).slice(-2), ['sync_now', 'get_status']);
  assert.equal(await view.text('error'), "Couldn't reach tolmarin.example: timed out");
  assert.equal(await view.disabled('#sync'), false);

  // The record may have dropped the pairing (a 401): the button follows it.
  await view.setStatus(statusRecord({ paired: false }));
  await view.page.click('#sync');
  await view.settled();
  assert.equal(await view.disabled('#sync'), true);
  await view.close();
});

test('Sync now does not stay disabled when the fresh record cannot be had', async () => {
  const view = await open();
  await view.setAnswer('get_status', { error: 'gone' });
  await view.page.click('#sync');
  await view.settled();
  assert.equal(await view.disabled('#sync'), false);
  assert.equal(await view.visible('error'), false);
  await view.close();
});

test('choosing the game folder', async () => {
  const cases = [
    { folder: '/home/ana/Games/World of Warcraft', roots: [{ path: '/home/ana/Games/World of Warcraft' }] },
    { folder: null, roots: [] },
    { folder: { error: 'the dialog failed' }, roots: [] },
  ];
  for (const c of cases) {
    const view = await open({ folder: c.folder });
    const before = await view.count('get_status');
    await view.page.click('#choose');
    await view.settled();
    assert.deepEqual((await view.calls('dialog.open')).map((call) => call.args), [
      { directory: true, title: 'Choose your World of Warcraft folder' },
    ]);
    assert.deepEqual((await view.calls('set_game_root')).map((call) => call.args), c.roots, JSON.stringify(c.folder));
    assert.equal(await view.count('get_status'), before + c.roots.length, 'refreshed after a choice only');
    assert.equal(await view.visible('error'), false);
    await view.close();
  }
});

test('Search again clears the game folder and renders afresh, whatever the command answers', async () => {
  for (const outcome of [{ value: null }, { error: 'ignored' }]) {
    const view = await open({ answers: { set_game_root: outcome } });
    await view.setStatus(statusRecord({ game_dirs: [] }));
    await view.page.click('#search');
    await view.settled();
    assert.deepEqual((await view.calls()).slice(-2), [
      { command: 'set_game_root', args: { path: null } },
      { command: 'get_status', args: undefined },
    ]);
    assert.equal(await view.visible('no-dirs'), true);
    assert.equal(await view.visible('error'), false);
    await view.close();
  }
});

test('a refused folder says why beside the buttons until the next record, and the folders stay', async () => {
  const refused = "World of Warcraft isn't in /home/ana/.config. Choose the folder with Wow.exe in it, or the World of Warcraft folder above it.";
  const view = await open({ folder: '/home/ana/.config', answers: { set_game_root: { error: refused } } });
  await view.page.click('#choose');
  await view.settled();
  assert.deepEqual(await view.problemLines(), { 'folder-problem': refused });
  assert.equal(await view.page.locator('#dirs li').count(), statusRecord().game_dirs.length);
  await view.emit('status', statusRecord());
  assert.deepEqual(await view.problemLines(), {});
  await view.close();
});

test('with a folder chosen, the folder line and the search button say so', async () => {
  const cases = [
    { fields: { game_root: null, game_dirs: [] }, noDirs: "WoW wasn't found. Choose its folder (the one with Wow.exe, or the World of Warcraft folder above it).", search: 'Search again' },
    { fields: { game_root: '/games/wow', game_dirs: [] }, noDirs: "WoW isn't in the folder you chose any more. Choose its folder again, or let the app find it by itself.", search: 'Find WoW by itself' },
    { fields: { game_root: '/games/wow' }, noDirs: null, search: 'Find WoW by itself' },
  ];
  for (const c of cases) {
    const view = await open({ status: statusRecord(c.fields) });
    assert.equal(await view.visible('no-dirs') ? await view.text('no-dirs') : null, c.noDirs, JSON.stringify(c.fields));
    assert.equal(await view.text('search'), c.search);
    await view.close();
  }
});

test('the two site buttons open their pages, and a failure says so beside the button', async () => {
  const cases = [
    { status: statusRecord(), button: '#open-site', path: '/journey', line: 'open-site-problem' },
    { status: unpaired(), button: '#open-settings', path: '/settings#game-sync', line: 'open-settings-problem' },
  ];
  for (const c of cases) {
    const view = await open({ status: c.status });
    await view.page.click(c.button);
    await view.settled();
    assert.deepEqual(await view.calls('open_site'), [{ command: 'open_site', args: { path: c.path } }]);
    assert.deepEqual(await view.problemLines(), {}, c.button);

    // No record follows the failure here, as from a program that keeps no such error: the page shows it at once.
    await view.setAnswer('open_site', { error: 'No web browser was found' });
    await view.page.click(c.button);
    await view.settled();
    assert.deepEqual(await view.problemLines(), { [c.line]: "Couldn't open the website: No web browser was found" }, c.button);
    const lineBox = await view.page.locator('#' + c.line).boundingBox();
    const buttonBox = await view.page.locator(c.button).boundingBox();
    assert.ok(lineBox.y >= buttonBox.y + buttonBox.height, `${c.line} sits under ${c.button}`);
    await view.close();
  }
});

test('checking for updates', async () => {
  const view = await open({ answers: { check_update: { hold: true } } });
  await view.page.click('#check-update');
  assert.equal(await view.text('update'), 'Checking\u2026');
  assert.equal(await view.disabled('#check-update'), true);
  await view.settle('check_update', { error: 'The update server answered 502' });
  assert.equal(await view.text('update'), "Couldn't check for updates: The update server answered 502");
  assert.equal(await view.disabled('#check-update'), false);

  // Success: the outcome comes with the status event, and the answer changes nothing.
  await view.page.click('#check-update');
  await view.emit('status', statusRecord({ update: 'Up to date', update_at: NOW }));
  assert.equal(await view.text('update'), 'Up to date \u00b7 checked just now');
  await view.settle('check_update', { value: null });
  assert.equal(await view.text('update'), 'Up to date \u00b7 checked just now');
  assert.equal(await view.disabled('#check-update'), false);
  assert.equal(await view.visible('error'), false);
  await view.close();
});

test('a program the package manager updates offers no check', async () => {
  const packaged = "Updates come with your system's package manager";
  const view = await open({ status: statusRecord({ update: packaged, update_at: NOW }) });
  assert.equal(await view.text('update'), packaged);
  assert.equal(await view.visible('check-update'), false);
  // Any other update line keeps the check.
  await view.emit('status', statusRecord({ update: 'Up to date', update_at: NOW }));
  assert.equal(await view.visible('check-update'), true);
  await view.close();
});

test('the start-with-the-system box names what it does on each system', async () => {
  const cases = [
    ['windows', 'Start with Windows (in the tray)'],
    ['linux', 'Start with the desktop session (in the tray)'],
    [null, 'Start when you log in (in the tray)'],
    ['plan9', 'Start when you log in (in the tray)'],
  ];
  for (const [platform, label] of cases) {
    const view = await open({ platform });
    assert.equal(await view.page.getByRole('checkbox', { name: label, exact: true }).count(), 1, String(platform));
    await view.close();
  }
});

test('the start-with-the-system box follows the switch', async () => {
  const on = await open({ autostart: { on: true } });
  await on.waitForCall('autostart.isEnabled');
  assert.equal(await on.page.locator('#autostart').isChecked(), true);
  await on.page.click('#autostart');
  await on.page.click('#autostart');
  await on.settled();
  assert.deepEqual((await commands(on)).filter((c) => c.startsWith('autostart.')),
    ['autostart.isEnabled', 'autostart.disable', 'autostart.enable']);
  await on.close();

  // A refused switch is not reported, but the box must show the switch's real state.
  const refused = await open({ autostart: { on: false, fail: ['enable'] } });
  await refused.page.click('#autostart');
  await refused.settled();
  assert.equal(await refused.page.locator('#autostart').isChecked(), false);
  assert.equal(await refused.visible('error'), false);
  await refused.close();

  const unknown = await open({ autostart: { on: true, fail: ['isEnabled'] } });
  await unknown.settled();
  assert.equal(await unknown.page.locator('#autostart').isChecked(), false);
  assert.equal(await unknown.visible('error'), false);
  await unknown.close();
});
