'use strict';

// What the page shows for a status record.

const assert = require('node:assert/strict');
const { test, usePage, statusRecord, NOW } = require('./harness');

const open = usePage();

test('before any record the page holds its own texts and states', async () => {
  const view = await open({ answers: { get_status: { hold: true } }, waitForRender: false });
  await view.page.waitForFunction(() => document.querySelector('header img').complete);
  const seen = await view.page.evaluate(() => {
    const q = (selector) => document.querySelector(selector);
    const text = (selector) => q(selector).textContent;
    const img = q('header img');
    const code = q('#code');
    return {
      title: document.title,
      lang: document.documentElement.lang,
      charset: document.characterSet,
      viewport: q('meta[name="viewport"]').content,
      crest: [img.getAttribute('src'), img.width, img.height, img.alt, img.naturalWidth, img.naturalHeight],
      h1: text('h1'),
      h2: [...document.querySelectorAll('h2')].map((h) => h.textContent),
      version: text('#version'),
      pairedLine: text('#paired p'),
      pairedButtons: [text('#open-site'), text('#unpair')],
      unpairedLine: text('#unpaired p'),
      bold: [...document.querySelectorAll('#unpaired b')].map((b) => b.textContent),
      code: [code.maxLength, code.placeholder, code.autocomplete, code.spellcheck, code.getAttribute('aria-label')],
      submit: text('#pair-form button[type="submit"]'),
      openSettings: text('#open-settings'),
      dirs: q('#dirs').children.length,
      noDirs: text('#no-dirs'),
      folderButtons: [text('#choose'), text('#search')],
      lastSync: text('#last-sync'),
      error: text('#error'),
      sync: [text('#sync'), q('#sync').disabled],
      autostart: [q('#autostart').checked, q('#autostart').parentElement.textContent],
      footer: text('footer > div'),
      update: text('#update'),
      checkUpdate: text('#check-update'),
      hidden: ['paired', 'unpaired', 'no-dirs', 'refused', 'sync-note', 'error'].filter((id) => q('#' + id).offsetParent === null),
    };
  });
  assert.deepEqual(seen, {
    title: 'Tolmarin Dezezaviv',
    lang: 'en',
    charset: 'UTF-8',
    viewport: 'width=device-width, initial-scale=1',
    crest: ['crest.png', 40, 40, 'Tolmarin Dezezaviv crest', 128, 128],
    h1: 'Tolmarin Dezezaviv',
    h2: ['Your website link', 'World of Warcraft', 'Sync'],
    version: '',
    pairedLine: 'Paired. Your characters sync to .',
    pairedButtons: ['Open my journey', 'Unpair'],
    unpairedLine: 'On the website, open Settings \u2192 Sync from the game and click Pair the app. Or type the code it shows:',
    bold: ['Settings \u2192 Sync from the game', 'Pair the app'],
    // No maxlength: it would count the separators a player types; the page keeps the limit.
    code: [-1, 'ABCD 2345', 'off', false, 'Pairing code'],
    submit: 'Pair',
    openSettings: "Open the website's Settings",
    dirs: 0,
    noDirs: "WoW wasn't found. Choose its folder (the one with Wow.exe, or the World of Warcraft folder above it).",
    folderButtons: ['Choose WoW folder\u2026', 'Search again'],
    lastSync: 'Nothing sent yet. Play, then log out or type /reload.',
    error: '',
    sync: ['Sync now', false],
    autostart: [false, ' Start with Windows (in the tray)'],
    footer: 'Runs in the tray. Closing this window keeps it syncing.',
    update: 'Updates install by themselves.',
    checkUpdate: 'Check for updates',
    hidden: ['paired', 'unpaired', 'no-dirs', 'refused', 'sync-note', 'error'],
  });
  await view.close();
});

test('the pairing decides the panel and the Sync-now button', async () => {
  const view = await open({ status: statusRecord({ paired: false }) });
  const cases = [
    { paired: false, pairedPanel: false, unpairedPanel: true, syncDisabled: true },
    { paired: true, pairedPanel: true, unpairedPanel: false, syncDisabled: false },
    { paired: false, pairedPanel: false, unpairedPanel: true, syncDisabled: true },
  ];
  for (const c of cases) {
    await view.emit('status', statusRecord({ paired: c.paired }));
    assert.deepEqual(
      { pairedPanel: await view.visible('paired'), unpairedPanel: await view.visible('unpaired'), syncDisabled: await view.disabled('#sync') },
      { pairedPanel: c.pairedPanel, unpairedPanel: c.unpairedPanel, syncDisabled: c.syncDisabled },
      `paired ${c.paired}`,
    );
  }
  await view.close();
});

test('the version line and the site without its scheme', async () => {
  const view = await open();
  assert.equal(await view.text('version'), 'App 0.3.3 \u00b7 addon 1.4.0');
  const cases = [
    ['https://tolmarin.example', 'tolmarin.example'],
    ['http://127.0.0.1:8787', '127.0.0.1:8787'],
    ['HTTPS://Tolmarin.Example', 'Tolmarin.Example'],
    ['tolmarin.example', 'tolmarin.example'],
    ['ftp://tolmarin.example', 'ftp://tolmarin.example'],
    ['https:tolmarin.example', 'https:tolmarin.example'],
  ];
  for (const [site, shown] of cases) {
    await view.emit('status', statusRecord({ site }));
    assert.equal(await view.text('paired p.ok'), `Paired. Your characters sync to ${shown}.`, site);
  }
  await view.close();
});

const folderLines = (view) => view.page.evaluate(() =>
  [...document.querySelectorAll('#dirs > li')].map((li) => [...li.children].map((line) => line.textContent)));

test('each problem the record keeps shows beside what caused it, on a page made afresh too', async () => {
  const expired = 'That code has expired. Get a new one on the website.';
  const kept = 'Unknown code. Your current pairing is kept.';
  const noBrowser = "Couldn't open the website: no web browser could be started";
  const refused = 'Upload refused';
  const rejected = "Your settings file couldn't be used (not valid JSON at line 2, column 5), so the app started with its defaults.";
  const cases = [
    { fields: { paired: false, settings_rejection: rejected }, shown: { 'settings-problem': rejected } },
    { fields: { paired: false, pairing_error: expired }, shown: { 'pair-note': expired } },
    { fields: { paired: true, pairing_error: kept }, shown: { 'pair-problem': kept } },
    { fields: { paired: true, open_site_error: noBrowser }, shown: { 'open-site-problem': noBrowser } },
    { fields: { paired: false, open_site_error: noBrowser }, shown: { 'open-settings-problem': noBrowser } },
    { fields: { paired: true, last_error: refused }, shown: { error: refused } },
    {
      fields: { paired: true, pairing_error: kept, open_site_error: noBrowser, last_error: refused },
      shown: { 'pair-problem': kept, 'open-site-problem': noBrowser, error: refused },
    },
    {
      fields: { paired: false, pairing_error: expired, open_site_error: noBrowser, last_error: refused },
      shown: { 'pair-note': expired, 'open-settings-problem': noBrowser, error: refused },
    },
  ];
  for (const c of cases) {
    const label = JSON.stringify(c.fields);
    // The program makes a new web view at each show after a hide: the page starts from the record alone.
    const view = await open({ status: statusRecord(c.fields) });
    assert.deepEqual(await view.problemLines(), c.shown, label);
    const colours = await view.page.evaluate((ids) => ids.map((id) => getComputedStyle(document.getElementById(id)).color), Object.keys(c.shown));
    assert.deepEqual(new Set(colours), new Set(['rgb(255, 123, 107)']), label + ' in the error colour');
    assert.equal(await view.page.locator('#code').getAttribute('aria-invalid'), String('pair-note' in c.shown), label);

    await view.emit('status', statusRecord({ paired: c.fields.paired }));
    assert.deepEqual(await view.problemLines(), {}, label + ', then a record without them');
    await view.close();
  }
});

test('each saved file the site refused is a line of its own, in the error colour, as plain text', async () => {
  const tooLarge = "Account FIRST's saved file (_retail_) wasn't accepted: it is too large for the site";
  const markup = '<b id="planted">Account</b> SECOND\'s saved file <img src=x onerror="window.pwned=1"> wasn\'t accepted';
  const older = statusRecord();
  delete older.refused_uploads;
  const steps = [
    { record: statusRecord({ refused_uploads: [tooLarge, markup] }), lines: [tooLarge, markup] },
    { record: statusRecord({ refused_uploads: [markup] }), lines: [markup] },
    { record: statusRecord({ refused_uploads: [] }), lines: [] },
    { record: statusRecord({ refused_uploads: [tooLarge] }), lines: [tooLarge] },
    { record: older, lines: [] },
  ];
  const view = await open({ status: steps[0].record });
  for (const [index, step] of steps.entries()) {
    if (index > 0) await view.emit('status', step.record);
    const seen = await view.page.evaluate(() => {
      const list = document.getElementById('refused');
      return {
        visible: list.checkVisibility(),
        lines: [...list.children].map((item) => item.textContent),
        colours: [...new Set([...list.children].map((item) => getComputedStyle(item).color))],
        planted: list.querySelectorAll('b, img').length + (window.pwned === undefined ? 0 : 1),
        belowLastSync: document.getElementById('last-sync').nextElementSibling === list,
      };
    });
    const some = step.lines.length > 0;
    assert.deepEqual(seen, {
      visible: some,
      lines: step.lines,
      colours: some ? ['rgb(255, 123, 107)'] : [],
      planted: 0,
      belowLastSync: true,
    }, `step ${index}`);
  }
  await view.close();
});

test('each game folder shows its name, the add-on and accounts line, and its path', async () => {
  const dir = (name, addon, accounts) => ({ path: `D:\\Games\\${name}`, name, addon, accounts });
  const view = await open({
    status: statusRecord({
      game_dirs: [dir('Retail', null, 0), dir('Classic', '', 1), dir('Era', '1.4.0', 1), dir('PTR', '1.3.9', 2)],
    }),
  });
  assert.deepEqual(await folderLines(view), [
    ['Retail', 'addon not installed \u00b7 no saved data yet: log in with the addon on', 'D:\\Games\\Retail'],
    ['Classic', 'addon not installed \u00b7 1 account with saved data', 'D:\\Games\\Classic'],
    ['Era', 'addon 1.4.0 installed \u00b7 1 account with saved data', 'D:\\Games\\Era'],
    ['PTR', 'addon 1.3.9 installed \u00b7 2 accounts with saved data', 'D:\\Games\\PTR'],
  ]);
  assert.equal(await view.visible('no-dirs'), false);

  await view.emit('status', statusRecord({ game_dirs: [] }));
  assert.deepEqual(await folderLines(view), []);
  assert.equal(await view.visible('no-dirs'), true);

  await view.emit('status', statusRecord({ game_dirs: [dir('Retail', '1.4.0', 3)] }));
  assert.deepEqual(await folderLines(view), [
    ['Retail', 'addon 1.4.0 installed \u00b7 3 accounts with saved data', 'D:\\Games\\Retail'],
  ]);
  assert.equal(await view.visible('no-dirs'), false);

  // Why the addon could not be installed stays beside its install, in the problem colour.
  const full = "Couldn't write D:\\Games\\Retail\\Interface\\AddOns\\DadideviViradorozSync\\"
    + 'DadideviViradorozSync.toc: No space left on device';
  await view.emit('status', statusRecord({
    game_dirs: [{ ...dir('Retail', null, 3), addon_problem: full }, { ...dir('Era', '1.4.0', 1), addon_problem: null }],
  }));
  assert.deepEqual(await folderLines(view), [
    ['Retail', 'addon not installed \u00b7 3 accounts with saved data', full, 'D:\\Games\\Retail'],
    ['Era', 'addon 1.4.0 installed \u00b7 1 account with saved data', 'D:\\Games\\Era'],
  ]);
  const colours = await view.page.evaluate(() => {
    const line = document.querySelector('#dirs .problem');
    return [getComputedStyle(line).color, getComputedStyle(document.querySelector('#dirs .name')).color];
  });
  assert.notEqual(colours[0], colours[1]);
  await view.close();
});

test('ages of the last sync and of the update check', async () => {
  const view = await open();
  const cases = [
    [29, 'just now'],
    [30, '1 min ago'],
    [59 * 60 + 29, '59 min ago'],
    [59 * 60 + 30, '1 h ago'],
    [89 * 60, '1 h ago'],
    [90 * 60, '2 h ago'],
    [-600, 'just now'],
  ];
  for (const [age, shown] of cases) {
    await view.emit('status', statusRecord({
      last_sync: 'Sent 3 characters from 1 file', last_sync_at: NOW - age, update: 'Up to date', update_at: NOW - age,
    }));
    assert.deepEqual(
      [await view.text('last-sync'), await view.text('update')],
      [`Sent 3 characters from 1 file \u00b7 ${shown}`, `Up to date \u00b7 checked ${shown}`],
      `${age} s old`,
    );
  }
  for (const at of [null, 0]) {
    await view.emit('status', statusRecord({ last_sync: null, last_sync_at: at }));
    assert.equal(await view.text('last-sync'), 'Nothing sent yet. Play, then log out or type /reload.', `last_sync_at ${at}`);
  }
  await view.close();
});

test('the update line shows other texts unchanged and keeps its text without one', async () => {
  const view = await open();
  const steps = [
    [null, null, 'Updates install by themselves.'],
    ['Updating to 0.4.0\u2026', NOW - 5, 'Updating to 0.4.0\u2026'],
    [null, null, 'Updating to 0.4.0\u2026'],
    ['', NOW, 'Updating to 0.4.0\u2026'],
    ["Couldn't check for updates: timed out", NOW - 7200, "Couldn't check for updates: timed out"],
    ['Up to date', NOW - 600, 'Up to date \u00b7 checked 10 min ago'],
    ['up to date', NOW - 600, 'up to date'],
  ];
  for (const [update, at, shown] of steps) {
    await view.emit('status', statusRecord({ update, update_at: at }));
    assert.equal(await view.text('update'), shown, `update ${JSON.stringify(update)}`);
  }
  await view.close();
});

test('texts from outside appear literally, never as markup', async () => {
  const name = '<img src=x id=injected><b>Retail</b>';
  const record = statusRecord({
    site: 'https://<i>evil</i>.example',
    game_dirs: [{ path: 'C:\\<script>window.pwned = 1</script>', name, addon: '<u>1.4</u>', accounts: 1 }],
    last_sync: '<em>Sent</em> 1 character',
    last_error: '<a href="x">Site says</a> &amp; no',
    pairing_error: '<q>Unknown</q> code',
    open_site_error: "Couldn't open the website: <code>xdg-open</code> failed",
    settings_rejection: 'Kept as <tt>config.json.rejected</tt>',
    app_version: '<s>0.3.3</s>',
    update: '<b>Updating</b>',
    update_at: NOW,
  });
  const view = await open({ status: record });
  assert.deepEqual(await folderLines(view), [[
    name,
    'addon <u>1.4</u> installed \u00b7 1 account with saved data',
    'C:\\<script>window.pwned = 1</script>',
  ]]);
  assert.equal(await view.text('site'), '<i>evil</i>.example');
  assert.equal(await view.text('last-sync'), '<em>Sent</em> 1 character \u00b7 2 min ago');
  assert.equal(await view.text('error'), '<a href="x">Site says</a> &amp; no');
  assert.equal(await view.text('pair-problem'), '<q>Unknown</q> code');
  assert.equal(await view.text('open-site-problem'), "Couldn't open the website: <code>xdg-open</code> failed");
  assert.equal(await view.text('settings-problem'), 'Kept as <tt>config.json.rejected</tt>');
  assert.equal(await view.text('version'), 'App <s>0.3.3</s> \u00b7 addon 1.4.0');
  assert.equal(await view.text('update'), '<b>Updating</b>');
  const planted = await view.page.evaluate(() => ({
    elements: document.querySelectorAll(
      '#injected, #dirs b, #dirs u, #dirs script, #site i, #error a, #version s, #update b, #last-sync em, #pair-problem q, #open-site-problem code, #settings-problem tt',
    ).length,
    pwned: window.pwned,
  }));
  assert.deepEqual(planted, { elements: 0, pwned: undefined });
  await view.close();
});

// Every element of the page that reaches past the window's right edge, or past its card's.
const overflows = (view) => view.page.evaluate(() => {
  const found = [];
  const edge = document.documentElement.clientWidth;
  if (document.documentElement.scrollWidth > edge) found.push('the page scrolls sideways');
  for (const node of document.querySelectorAll('body *')) {
    const box = node.getBoundingClientRect();
    if (box.width === 0) continue;
    const card = node.closest('.card');
    const right = card ? card.getBoundingClientRect().right : edge;
    if (box.right > right + 0.5) found.push(`#${node.id || node.tagName.toLowerCase()} ends at ${box.right} past ${right}`);
  }
  return found;
});

test('long unbreakable texts wrap inside their cards at the window\'s widths', async () => {
  const word = (start, length) => (start + '_').repeat(Math.ceil(length / (start.length + 1))).slice(0, length);
  const path = '/home/ana/.wine/drive_c/' + word('Program_Files_(x86)', 140) + '/World_of_Warcraft/_retail_';
  const long = {
    site: 'https://' + word('tolmarin', 160) + '.example',
    game_dirs: [
      { path, name: word('Retail', 120), addon: word('1.4.0', 80), accounts: 2 },
      { path: 'C:\\' + word('Games', 200), name: 'Classic', addon: null, accounts: 0 },
    ],
    last_sync: word('Sent_3_characters', 150),
    last_sync_at: NOW - 60,
    last_error: "Couldn't install the addon in " + path + ': ' + word('Permission_denied', 120),
    refused_uploads: ["Account FIRST's saved file (" + word('_retail_', 150) + ") wasn't accepted: it is too large"],
    pairing_error: word('Unknown_code', 180) + ' Your current pairing is kept.',
    open_site_error: "Couldn't open the website: " + word('no_web_browser', 170),
    update: word('Couldn\'t_check_for_updates', 150),
    update_at: NOW,
    app_version: word('0.3.3', 90),
  };
  const pairError = 'Refused: ' + word('invalid_code', 200);
  const view = await open({
    status: statusRecord({ ...long, paired: false, pairing_error: null }),
    answers: { pair: { error: pairError } },
  });
  await view.page.locator('#code').fill('ab12cd34');
  await view.page.click('#pair-form button');
  await view.settled();
  assert.equal(await view.text('pair-note'), pairError);

  for (const width of [400, 460]) {
    await view.page.setViewportSize({ width, height: 640 });
    for (const paired of [false, true]) {
      await view.emit('status', statusRecord({ ...long, paired }));
      assert.deepEqual(await overflows(view), [], `${width} px wide, paired ${paired}`);
    }
  }
  await view.close();
});

test('a deliberate Unpair is news in the muted colour; other errors are red', async () => {
  const view = await open();
  const colour = (id) => view.page.locator('#' + id).evaluate((node) => getComputedStyle(node).color);
  const muted = 'rgb(201, 183, 154)';
  const bad = 'rgb(255, 123, 107)';
  const cases = [
    ["Unpaired. Pair again from the website's Settings page to keep syncing.", muted],
    ['Upload refused', bad],
    ["Unpaired. Pair again from the website's Settings page to keep syncing. (401)", bad],
  ];
  for (const [error, shown] of cases) {
    await view.emit('status', statusRecord({ paired: false, last_error: error }));
    assert.equal(await colour('error'), shown, error);
  }
  await view.close();
});

test('the focus ring is the theme\'s gold, and a wide window keeps the column readable', async () => {
  const view = await open();
  await view.page.keyboard.press('Tab');
  const ring = await view.page.evaluate(() => {
    const style = getComputedStyle(document.activeElement);
    return [document.activeElement.id, style.outlineStyle, style.outlineColor];
  });
  assert.deepEqual(ring, ['open-site', 'solid', 'rgb(230, 180, 80)']);

  const column = () => view.page.evaluate(() => ['header', 'main', 'footer'].map((tag) => {
    const box = document.querySelector(tag).getBoundingClientRect();
    return [Math.round(box.left), Math.round(document.documentElement.clientWidth - box.right)];
  }));
  await view.page.setViewportSize({ width: 1400, height: 900 });
  for (const [left, right] of await column()) {
    assert.ok(left > 300 && left === right, `centred with room each side: ${left} ${right}`);
  }
  await view.page.setViewportSize({ width: 460, height: 640 });
  assert.deepEqual(await column(), [[0, 0], [0, 0], [0, 0]]);
  await view.close();
});
