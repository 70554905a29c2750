'use strict';

// The page's life: loading, the program's events, and the 30-second re-render.

const assert = require('node:assert/strict');
const { test, usePage, statusRecord, NOW } = require('./harness');

const open = usePage();

test('the page is held to the content policy it is served with', async () => {
  const view = await open();
  const response = await view.page.goto(view.page.url());
  assert.equal(
    response.headers()['content-security-policy'],
    "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:",
  );
  await view.waitForRender();
  const ran = await view.page.evaluate(() => {
    const script = document.createElement('script');
    script.textContent = 'window.inlineRan = true';
    document.head.append(script);
    return window.inlineRan === true;
  });
  assert.equal(ran, false, 'an inline script is refused, so a violation by the page would be seen');
  await view.settled();
  assert.equal((await view.page.evaluate(() => window.__mock.violations)).length, 1);
  await view.page.evaluate(() => { window.__mock.violations.length = 0; });
  view.problems.length = 0;
  await view.close();
});

test('at load the page renders the record once a slow get_status answers, and nothing before', async () => {
  const view = await open({ answers: { get_status: { hold: true } }, waitForRender: false });
  await view.waitForCall('get_status');
  assert.deepEqual([await view.visible('paired'), await view.visible('unpaired')], [false, false]);
  await view.settle('get_status', { value: statusRecord({ paired: false }) });
  assert.deepEqual([await view.visible('paired'), await view.visible('unpaired')], [false, true]);
  await view.close();
});

test('a failing get_status at load shows nothing, and the next status event renders', async () => {
  const view = await open({ answers: { get_status: { error: 'not ready' } }, waitForRender: false });
  await view.waitForCall('get_status');
  await view.settled();
  assert.deepEqual([await view.visible('paired'), await view.visible('unpaired'), await view.visible('error')], [false, false, false]);
  await view.emit('status', statusRecord());
  assert.equal(await view.visible('paired'), true);
  await view.close();
});

test('the "paired" event renders afresh; a failed claim shows beside the pairing, never in the Sync card', async () => {
  const used = 'This pairing code was already used.';
  const older = 'An older problem';
  const cases = [
    { payload: null, record: { paired: true }, shown: {} },
    { payload: '', record: { paired: true }, shown: {} },
    { payload: used, record: { paired: false, pairing_error: used }, shown: { 'pair-note': used } },
    // A program from before the record kept pairing errors: the event's message stands in.
    { payload: used, record: { paired: false }, shown: { 'pair-note': used } },
    // Paired meanwhile by other means: the failure goes to the panel that is shown.
    { payload: used, record: { paired: true }, shown: { 'pair-problem': used } },
  ];
  for (const c of cases) {
    const label = JSON.stringify(c);
    const view = await open({ status: statusRecord({ paired: false }) });
    await view.setStatus(statusRecord({ ...c.record, last_error: older }));
    const before = await view.count('get_status');
    await view.emit('paired', c.payload);
    assert.equal(await view.count('get_status'), before + 1, label);
    assert.equal(await view.visible('paired'), c.record.paired, label);
    assert.deepEqual(await view.problemLines(), { ...c.shown, error: older }, label);

    // The message the page noted lasts until the next record, whose own error then counts.
    await view.page.clock.runFor(30_000);
    assert.deepEqual(await view.problemLines(), { ...c.shown, error: older }, label + ' after 30 s');
    await view.emit('status', statusRecord({ paired: c.record.paired }));
    assert.deepEqual(await view.problemLines(), {}, label + ' at the next record');
    await view.close();
  }
});

test('every 30 seconds the ages move on without calling the program', async () => {
  const view = await open({
    status: statusRecord({ last_sync_at: NOW - 20, update: 'Up to date', update_at: NOW - 20 }),
  });
  await view.waitForCall('autostart.isEnabled');
  const calls = (await view.calls()).length;
  const ages = async () => [await view.text('last-sync'), await view.text('update')];

  assert.deepEqual(await ages(), ['Sent 3 characters from 1 file \u00b7 just now', 'Up to date \u00b7 checked just now']);
  await view.page.clock.runFor(29_000);
  assert.deepEqual(await ages(), ['Sent 3 characters from 1 file \u00b7 just now', 'Up to date \u00b7 checked just now']);
  await view.page.clock.runFor(1_000);
  assert.deepEqual(await ages(), ['Sent 3 characters from 1 file \u00b7 1 min ago', 'Up to date \u00b7 checked 1 min ago']);
  await view.page.clock.runFor(60 * 60_000);
  assert.deepEqual(await ages(), ['Sent 3 characters from 1 file \u00b7 1 h ago', 'Up to date \u00b7 checked 1 h ago']);
  assert.equal((await view.calls()).length, calls);
  await view.close();
});

test('the 30-second re-render keeps what an action showed until a new record arrives', async () => {
  const view = await open({
    status: statusRecord({ update: 'Up to date', update_at: NOW - 20, last_error: null }),
    answers: {
      open_site: { error: 'No web browser was found' },
      check_update: { error: 'offline' },
      sync_now: { value: { characters: 0, files_sent: 0, files_found: 0 } },
    },
  });
  // Sync now first: its refresh brings a record, which would drop the others' notes.
  await view.page.click('#sync');
  await view.settled();
  await view.page.click('#open-site');
  await view.page.click('#check-update');
  await view.settled();
  await view.page.clock.runFor(90_000);
  assert.deepEqual(await view.problemLines(), { 'open-site-problem': "Couldn't open the website: No web browser was found" });
  assert.equal(await view.text('update'), "Couldn't check for updates: offline");
  assert.equal(await view.visible('sync-note'), true);
  assert.equal(await view.text('last-sync'), 'Sent 3 characters from 1 file \u00b7 4 min ago', 'the ages still moved');

  await view.emit('status', statusRecord({ update: 'Up to date', update_at: NOW, last_error: 'Upload refused' }));
  assert.deepEqual(await view.problemLines(), { error: 'Upload refused' });
  assert.equal(await view.text('update'), 'Up to date \u00b7 checked 2 min ago');
  assert.equal(await view.visible('sync-note'), false);
  await view.close();
});

const WAITING = { pairing_link_waiting: true, pairing_link_code: 'M5ED Q972' };
const LINK_QUESTION = 'A pairing link wants to pair this PC with a website account, in place of the pairing it has now.';
const QUESTION_CHANGED = 'Another pairing link arrived meanwhile; check the code it shows and answer again.';
const CLAIM_RUNNING = 'Another pairing is under way; wait for it to finish.';

test('a pairing link that waits asks once, and only the answer reaches the program', async () => {
  const replace = (dialog) => dialog.getByRole('button', { name: 'Replace' }).click();
  const kept = 'Unknown code. Your current pairing is kept.';
  const cases = [
    { answer: 'keep', act: (dialog) => dialog.getByRole('button', { name: 'Keep my pairing' }).click(), replace: false, shown: {} },
    { answer: 'Escape', act: (_, view) => view.page.keyboard.press('Escape'), replace: false, shown: {} },
    { answer: 'replace', act: replace, replace: true, shown: {} },
    // The record words the failure in full; the command's bare message stands in only without it.
    { answer: 'refused', act: replace, replace: true, error: 'Unknown code', record: { pairing_error: kept }, shown: { 'pair-problem': kept } },
    { answer: 'refused, older program', act: replace, replace: true, error: 'Unknown code', shown: { 'pair-problem': 'Unknown code' } },
  ];
  for (const c of cases) {
    // A page created after the link arrived learns of it from its first record.
    const view = await open({
      status: statusRecord(WAITING),
      answers: c.error ? { answer_pairing_link: { error: c.error } } : {},
    });
    const dialog = view.page.getByRole('dialog', { name: LINK_QUESTION });
    assert.equal(await dialog.isVisible(), true, c.answer);
    assert.equal(await view.page.evaluate(() => document.activeElement.value), 'keep', 'keeping is the default');

    // Further links and passes only resend the record: still one question, nothing answered.
    await view.emit('status', statusRecord(WAITING));
    await view.page.clock.runFor(30_000);
    await view.settled();
    assert.equal(await view.page.locator('dialog[open]').count(), 1, c.answer);
    assert.deepEqual(await view.calls('answer_pairing_link'), [], c.answer);

    await view.setStatus(statusRecord(c.record));
    await c.act(dialog, view);
    await view.settled();
    assert.equal(await dialog.isVisible(), false, c.answer);
    assert.deepEqual((await view.calls('answer_pairing_link')).map((call) => call.args), [{ replace: c.replace, code: WAITING.pairing_link_code }], c.answer);
    assert.equal((await view.calls()).at(-1).command, 'get_status', 'refreshed after the answer');
    assert.deepEqual(await view.problemLines(), c.shown, c.answer);
    await view.close();
  }
});

// The link question as far as it can be seen, or null while it is closed.
const linkQuestion = (view) => view.page.evaluate(() => {
  const dialog = document.getElementById('link-dialog');
  if (!dialog.open) return null;
  const seen = (id) => {
    const line = document.getElementById(id);
    return line.checkVisibility() ? line.textContent : null;
  };
  return {
    code: seen('link-code-line'),
    note: seen('link-note'),
    focus: document.activeElement.value,
    flashed: document.getElementById('link-code').classList.contains('changed'),
    dialogs: document.querySelectorAll('dialog[open]').length,
  };
});

// The dialog's close event is a task of its own, which may come after the harness's
// settling message: what follows a close is waited for.
const linkQuestionOpens = (view) => view.page.waitForFunction(() => document.getElementById('link-dialog').open);

const answers = async (view) => (await view.calls('answer_pairing_link')).map((call) => call.args);

test('the question shows the waiting code as text; a later link\'s code shows at once, with the focus back on keeping', async () => {
  const view = await open({ status: statusRecord(WAITING) });
  assert.deepEqual(await linkQuestion(view), { code: 'Code: M5ED Q972', note: null, focus: 'keep', flashed: false, dialogs: 1 });

  // The same code again is no news: the player stays where they were.
  await view.page.keyboard.press('Tab');
  await view.emit('status', statusRecord(WAITING));
  assert.deepEqual(await linkQuestion(view), { code: 'Code: M5ED Q972', note: null, focus: 'replace', flashed: false, dialogs: 1 });

  const planted = '<img src=x id=injected>';
  await view.emit('status', statusRecord({ ...WAITING, pairing_link_code: planted }));
  assert.deepEqual(await linkQuestion(view), {
    code: 'Code: ' + planted,
    note: 'The code changed: a newer pairing link arrived.',
    focus: 'keep',
    flashed: true,
    dialogs: 1,
  });
  assert.equal(await view.page.locator('#injected').count(), 0);
  assert.deepEqual(await answers(view), []);

  // The Enter meant for Replace and the old code keeps, and names the code now shown.
  await view.setStatus(statusRecord());
  await view.page.keyboard.press('Enter');
  await view.waitForCall('answer_pairing_link');
  await view.settled();
  assert.equal(await linkQuestion(view), null);
  assert.deepEqual(await answers(view), [{ replace: false, code: planted }]);
  await view.close();
});

test('an answer refused while the question still waits asks again with the code that waits now; other failures go to the pairing line', async () => {
  const newer = { ...WAITING, pairing_link_code: 'ATTA CKER' };
  const cases = [
    // A later link came while the answer was on its way.
    { error: QUESTION_CHANGED, record: newer, question: { code: 'Code: ATTA CKER', note: QUESTION_CHANGED }, shown: {} },
    // Without a fresh record, the last one the program sent tells what waits.
    { error: QUESTION_CHANGED, record: newer, refreshFails: true, question: { code: 'Code: ATTA CKER', note: QUESTION_CHANGED }, shown: {} },
    { error: CLAIM_RUNNING, record: WAITING, question: { code: 'Code: M5ED Q972', note: CLAIM_RUNNING }, shown: {} },
    // Answered, and a link right after asks anew.
    { error: null, record: newer, question: { code: 'Code: ATTA CKER', note: null }, shown: {} },
    { error: 'Unknown code', record: {}, question: null, shown: { 'pair-problem': 'Unknown code' } },
  ];
  for (const c of cases) {
    const label = (c.error ?? 'answered') + (c.refreshFails ? ', no fresh record' : '');
    const view = await open({ status: statusRecord(WAITING), answers: { answer_pairing_link: { hold: true } } });
    await view.page.getByRole('button', { name: 'Replace' }).click();
    await view.waitForCall('answer_pairing_link');

    // Neither the program's record nor the page's own pass asks while the answer is on its way.
    await view.setStatus(statusRecord(c.record));
    await view.emit('status', statusRecord(c.record));
    await view.page.clock.runFor(30_000);
    await view.settled();
    assert.equal(await linkQuestion(view), null, label);

    if (c.refreshFails) await view.setAnswer('get_status', { error: 'not ready' });
    await view.settle('answer_pairing_link', c.error === null ? { value: null } : { error: c.error });
    const expected = c.question && { ...c.question, focus: 'keep', flashed: false, dialogs: 1 };
    assert.deepEqual(await linkQuestion(view), expected, label);
    assert.deepEqual(await view.problemLines(), c.shown, label);

    if (c.question) {
      await view.page.getByRole('button', { name: 'Replace' }).click();
      await view.waitForCall('answer_pairing_link', 2);
      assert.deepEqual(await answers(view), [
        { replace: true, code: 'M5ED Q972' },
        { replace: true, code: c.record.pairing_link_code },
      ], label);
    }
    await view.close();
  }
});

test('a question answered elsewhere closes with no answer from here, and a later link asks again', async () => {
  const view = await open({ status: statusRecord(WAITING) });
  await view.emit('status', statusRecord());
  assert.equal(await linkQuestion(view), null);

  const newer = { ...WAITING, pairing_link_code: 'ATTA CKER' };
  await view.emit('status', statusRecord(newer));
  await linkQuestionOpens(view);
  assert.deepEqual(await linkQuestion(view), { code: 'Code: ATTA CKER', note: null, focus: 'keep', flashed: false, dialogs: 1 });

  // Back to back, the second record comes while the dialog is still closing.
  const latest = { ...WAITING, pairing_link_code: 'L4TE ST00' };
  await view.page.evaluate(([answered, waiting]) => {
    window.__mock.emit('status', answered);
    window.__mock.emit('status', waiting);
  }, [statusRecord(), statusRecord(latest)]);
  await linkQuestionOpens(view);
  assert.deepEqual(await linkQuestion(view), { code: 'Code: L4TE ST00', note: null, focus: 'keep', flashed: false, dialogs: 1 });
  assert.deepEqual(await answers(view), []);
  await view.close();
});
