'use strict';

// The window host on WebView2, run as the real program under Wine with the stand-in runtime
// (webview2_standin/PROTOCOL.md; program.js says what it needs: WINEPREFIX naming a prepared
// prefix, DISPLAY an X server): the view's lifetime from the tray to the window and back.

const assert = require('node:assert/strict');
const { test } = require('node:test');
const { prepareProgram } = require('./program');
const { PAGE, startInTray, showWindow, waitForPage, quitAndCheckRecord } = require('./window_steps');

// What the host must set on the view: an application's window, not a browser.
const SETTINGS = {
  'Settings.put_AreDefaultContextMenusEnabled': false,
  'Settings.put_AreDevToolsEnabled': false,
  'Settings.put_IsStatusBarEnabled': false,
  'Settings.put_AreHostObjectsAllowed': false,
  'Settings.put_IsZoomControlEnabled': false,
  'Settings.put_AreDefaultScriptDialogsEnabled': false,
  'Settings.put_IsWebMessageEnabled': true,
  'Settings.put_AreBrowserAcceleratorKeysEnabled': false,
  'Settings.put_IsPasswordAutosaveEnabled': false,
  'Settings.put_IsGeneralAutofillEnabled': false,
  'Settings.put_IsPinchZoomEnabled': false,
  'Settings.put_IsSwipeNavigationEnabled': false,
};

test('the view is made only when the window is first shown, in order, and goes after the window is closed; shown again, a new one is made', { timeout: 300_000 }, async (t) => {
  const program = await prepareProgram();
  t.after(() => program.dispose());

  await startInTray(program);
  // A later start that only prints its version takes as long to come and go as one that hands
  // over: in that time a minimized program must not have made a view of its own.
  assert.equal(await program.launch(['--version']), 0);
  assert.deepEqual(
    program.records().filter((record) => record.call === 'Loader.CreateCoreWebView2EnvironmentWithOptions'),
    [],
  );

  const beforeShow = await showWindow(program);
  const [environment, , askedForController, madeController, , script, navigate, served, completed] =
    await program.waitInOrder(
      [
        { call: 'Loader.CreateCoreWebView2EnvironmentWithOptions' },
        { invoke: 'EnvironmentCompleted' },
        { call: 'Environment.CreateCoreWebView2Controller' },
        { invoke: 'ControllerCompleted' },
        { call: 'WebView.get_Settings' },
        { call: 'WebView.AddScriptToExecuteOnDocumentCreated' },
        { call: 'WebView.Navigate', uri: PAGE },
        { outcome: 'WebResourceRequested', uri: PAGE },
        { invoke: 'NavigationCompleted' },
      ],
      { from: beforeShow },
    );
  for (const call of [environment, askedForController, script, navigate]) {
    assert.equal(call.result, '0x00000000', JSON.stringify(call));
  }
  assert.match(environment.user_data_folder, /\\AppData\\Local\\example\.tolmarin\.dezezaviv\\WebView2$/);
  assert.notEqual(askedForController.parent, 0);
  assert.equal(madeController.hresult, '0x00000000');
  assert.ok(script.script_length > 0);
  assert.equal(served.status, 200);
  assert.ok(served.body_bytes > 0);
  assert.match(served.headers, /Content-Type: text\/html/i);
  assert.match(served.headers, /Content-Security-Policy: default-src 'self'/);
  assert.equal(completed.object, navigate.object);
  // The bridge is in place before the page is opened, and every setting before either.
  assert.ok(script.index < navigate.index);
  const settings = {};
  for (const record of program.records().slice(beforeShow, script.index)) {
    if (record.call in SETTINGS) settings[record.call] = record.value;
  }
  assert.deepEqual(settings, SETTINGS);

  const status = await program.invoke('get_status');
  assert.equal(status.paired, false);

  // Closed, the window hides and tells the view; once the release delay ends the view goes,
  // closed from the message loop.
  await program.closeWindow();
  await program.waitFor({ call: 'Controller.put_IsVisible', object: madeController.object, value: false }, { from: beforeShow });
  await program.send({ do: 'fire_release_timer' });
  await program.waitFor({ call: 'Controller.Close', object: madeController.object, in_handler: false });

  // Shown again: a new environment and a new view, and the bridge answers from it.
  const again = await waitForPage(program, await showWindow(program));
  assert.notEqual(again.controller, madeController.object);
  assert.equal((await program.invoke('get_status')).paired, false);

  // Quit with the window open: the view is closed before the program ends.
  const records = await quitAndCheckRecord(program);
  assert.ok(records.some((record) => record.call === 'Controller.Close' && record.object === again.controller));
});

test('a hidden window whose release delay has not ended keeps its view: shown again, nothing is made anew', { timeout: 300_000 }, async (t) => {
  const program = await prepareProgram();
  t.after(() => program.dispose());

  await startInTray(program);
  const first = await waitForPage(program, await showWindow(program));
  await program.closeWindow();
  await program.waitFor({ call: 'Controller.put_IsVisible', object: first.controller, value: false });
  const beforeReopen = await showWindow(program);
  await program.waitFor({ call: 'Controller.put_IsVisible', object: first.controller, value: true }, { from: beforeReopen });
  // A release delay that ends while the window is shown leaves the view alone.
  await program.send({ do: 'fire_release_timer' });
  assert.equal((await program.invoke('get_status')).paired, false);
  assert.deepEqual(
    program.records().slice(beforeReopen).filter((record) =>
      record.call === 'Loader.CreateCoreWebView2EnvironmentWithOptions' || record.call === 'Controller.Close'),
    [],
  );
  await quitAndCheckRecord(program);
});
