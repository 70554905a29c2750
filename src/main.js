'use strict';

(() => {
  const bridge = window.dezezaviv;
  const el = (id) => document.getElementById(id);

  const NO_SYNC_TEXT = 'Nothing sent yet. Play, then log out or type /reload.';
  const NOTHING_TO_SEND_TEXT = 'Nothing to send: no saved file was found. Play, then log out or type /reload.';
  const FOLDER_DIALOG_TITLE = 'Choose your World of Warcraft folder';
  const NO_DIRS_TEXT = "WoW wasn't found. Choose its folder (the one with Wow.exe, or the World of Warcraft folder above it).";
  const NO_DIRS_IN_CHOICE_TEXT = "WoW isn't in the folder you chose any more. Choose its folder again, or let the app find it by itself.";
  const PAIRING_TEXT = 'Pairing\u2026';
  // The update line of a program a system package installed: it never checks, so it offers no check.
  const PACKAGE_MANAGER_UPDATES_TEXT = "Updates come with your system's package manager";
  const EMPTY_CODE_HINT = 'Type the code the website shows first.';
  // A pairing code is eight letters and digits; whatever else a player types between
  // them is left out when it is sent.
  const CODE_LENGTH = 8;
  const CODE_CHAR = /[A-Za-z0-9]/;
  const codeChars = (text) => text.replace(/[^A-Za-z0-9]/g, '');
  // The program's own message after a deliberate Unpair: news, not a failure.
  const UNPAIRED_MESSAGE = "Unpaired. Pair again from the website's Settings page to keep syncing.";
  // The program's refusals of a link question's answer that leave the question
  // waiting: the page asks it again, with the code that waits now.
  const QUESTION_STILL_WAITS = new Set([
    'Another pairing link arrived meanwhile; check the code it shows and answer again.',
    'Another pairing is under way; wait for it to finish.',
  ]);
  const CODE_CHANGED_TEXT = 'The code changed: a newer pairing link arrived.';
  // How the page closes the link question itself when it was answered elsewhere.
  const WITHDRAWN = 'withdrawn';

  // The bridge names the system it runs on; an older bridge without the name
  // gets a wording that is true on either.
  const AUTOSTART_LABELS = new Map([
    ['windows', 'Start with Windows (in the tray)'],
    ['linux', 'Start with the desktop session (in the tray)'],
  ]);
  const AUTOSTART_LABEL_ANYWHERE = 'Start when you log in (in the tray)';

  // The last record rendered; null until the first one arrives.
  let status = null;

  // Texts the page itself put on its lines since the last record arrived: the
  // Sync card's error and note, the update line, the pairing line ({ text, kind })
  // and the line beside the site buttons. A new record replaces them, but the
  // 30-second re-render keeps them: otherwise an action's failure could vanish a
  // moment after it appeared, replaced by the older record's lines.
  const noNotes = () => ({ error: null, sync: null, update: null, pairing: null, site: null, folder: null });
  let notes = noNotes();

  // While "Sync now" runs, a status event (the cycle's own result) must not
  // enable the button again before the command has answered.
  let syncing = false;

  // While a typed code is being claimed, the line under the field says so
  // whatever record arrives meanwhile.
  let pairing = false;

  // From the moment the link question opens until its answer has come back, the
  // question is not opened again and its code stays the one the player answered.
  let linkQuestionAsked = false;
  // The code the link question shows; null when the record names none.
  let shownLinkCode = null;

  const errorText = (reason) => {
    if (typeof reason === 'string') return reason;
    if (reason && typeof reason.message === 'string') return reason.message;
    return String(reason);
  };

  const call = (command, args) => bridge.invoke(command, args);

  const isRecord = (value) => value !== null && typeof value === 'object';
  const textOrNull = (value) => (typeof value === 'string' && value !== '' ? value : null);

  function ago(seconds) {
    if (!seconds) return '';
    // Math.round rounds halves up, towards the future, as the ages need.
    const minutes = Math.round((Date.now() / 1000 - seconds) / 60);
    if (minutes < 1) return 'just now';
    if (minutes < 60) return minutes + ' min ago';
    return Math.round(minutes / 60) + ' h ago';
  }

  // A line that is hidden while it has nothing to say.
  function showLine(id, text) {
    const line = el(id);
    line.textContent = text || '';
    line.hidden = !text;
  }

  function showError(message) {
    showLine('error', message);
    el('error').classList.toggle('notice', message === UNPAIRED_MESSAGE);
  }

  // The line under the code field: what the pairing is doing, or why it did not.
  function showPairNote(text, kind) {
    const note = el('pair-note');
    note.textContent = text;
    note.className = kind || '';
    el('code').setAttribute('aria-invalid', String(kind === 'bad'));
  }

  function setUpdateLine(text) {
    el('update').textContent = text;
  }

  // Why the latest pairing attempt failed, wherever the visible panel shows it:
  // under the code field, or in the paired panel. A record's failure is 'bad';
  // the page's own notes say which kind they are.
  function drawPairingLines() {
    const paired = status !== null && status.paired === true;
    const recorded = status === null ? null : textOrNull(status.pairing_error);
    const problem = notes.pairing ?? (recorded === null ? null : { text: recorded, kind: 'bad' });
    showLine('pair-problem', paired && problem !== null ? problem.text : null);
    if (pairing) showPairNote(PAIRING_TEXT, 'busy');
    else if (paired || problem === null) showPairNote('');
    else showPairNote(problem.text, problem.kind);
  }

  // Both panels hold the line; only the shown panel's is seen.
  function showSiteProblem(text) {
    showLine('open-site-problem', text);
    showLine('open-settings-problem', text);
  }

  // Texts the page shows on its own, kept until the next record.
  function noteError(message) {
    notes.error = message;
    showError(message);
  }

  function noteSync(text) {
    notes.sync = text;
    showLine('sync-note', text);
  }

  function noteUpdate(text) {
    notes.update = text;
    setUpdateLine(text);
  }

  function notePairing(text, kind) {
    notes.pairing = { text, kind };
    drawPairingLines();
  }

  function noteSiteProblem(text) {
    notes.site = text;
    showSiteProblem(text);
  }

  function withoutScheme(site) {
    const text = site == null ? '' : String(site);
    return text.replace(/^https?:\/\//i, '');
  }

  function infoLine(dir) {
    const addon = typeof dir.addon === 'string' && dir.addon !== ''
      ? 'addon ' + dir.addon + ' installed'
      : 'addon not installed';
    const n = Number(dir.accounts) || 0;
    const accounts = n !== 0
      ? n + ' account' + (n === 1 ? '' : 's') + ' with saved data'
      : 'no saved data yet: log in with the addon on';
    return addon + ' · ' + accounts;
  }

  function refusedItem(line) {
    const item = document.createElement('li');
    item.textContent = line == null ? '' : String(line);
    return item;
  }

  function lineElement(className, text) {
    const div = document.createElement('div');
    div.className = className;
    div.textContent = text;
    return div;
  }

  function dirItem(dir) {
    const item = document.createElement('li');
    item.append(
      lineElement('name', dir.name == null ? '' : String(dir.name)),
      lineElement('info faint', infoLine(dir)),
    );
    // Why the addon could not be installed there stays with the install until it is solved.
    const problem = textOrNull(dir.addon_problem);
    if (problem !== null) item.append(lineElement('problem', problem));
    item.append(lineElement('path', dir.path == null ? '' : String(dir.path)));
    return item;
  }

  function drawPairing(s) {
    const paired = s.paired === true;
    const appears = !paired && el('unpaired').hidden;
    el('paired').hidden = !paired;
    el('unpaired').hidden = paired;
    el('site').textContent = withoutScheme(s.site);
    drawPairingLines();
    showSiteProblem(notes.site ?? textOrNull(s.open_site_error));
    if (appears) focusCodeBox();
  }

  function drawDirs(s) {
    const dirs = Array.isArray(s.game_dirs) ? s.game_dirs : [];
    const chosen = textOrNull(s.game_root) !== null;
    el('dirs').replaceChildren(...dirs.map(dirItem));
    showLine('no-dirs', dirs.length > 0 ? null : chosen ? NO_DIRS_IN_CHOICE_TEXT : NO_DIRS_TEXT);
    // With a folder chosen, searching again means letting go of the choice.
    el('search').textContent = chosen ? 'Find WoW by itself' : 'Search again';
    showLine('folder-problem', notes.folder);
  }

  function drawSync(s) {
    el('last-sync').textContent = s.last_sync_at
      ? (s.last_sync == null ? '' : s.last_sync) + ' · ' + ago(s.last_sync_at)
      : NO_SYNC_TEXT;

    // A record from before the list holds no key for it.
    const refused = Array.isArray(s.refused_uploads) ? s.refused_uploads : [];
    el('refused').replaceChildren(...refused.map(refusedItem));
    el('refused').hidden = refused.length === 0;

    showLine('sync-note', notes.sync);
    showError(notes.error ?? s.last_error);
    el('sync').disabled = s.paired !== true || syncing;
  }

  function drawUpdate(s) {
    el('check-update').hidden = s.update === PACKAGE_MANAGER_UPDATES_TEXT;
    if (notes.update !== null) {
      setUpdateLine(notes.update);
    } else if (typeof s.update === 'string' && s.update !== '') {
      setUpdateLine(s.update === 'Up to date' ? 'Up to date · checked ' + ago(s.update_at) : s.update);
    }
  }

  // Draws the remembered record, with whatever the page itself has noted since in place of its lines.
  function draw() {
    const s = status;
    el('version').textContent = 'App ' + s.app_version + ' · addon ' + s.addon_version;
    showLine('settings-problem', textOrNull(s.settings_rejection));
    drawPairing(s);
    drawDirs(s);
    drawSync(s);
    drawUpdate(s);
    drawLinkQuestion(s);
  }

  function render(record) {
    if (!isRecord(record)) return;
    status = record;
    notes = noNotes();
    draw();
  }

  // Resolves with the record it rendered, or null when none could be had.
  async function refresh() {
    let record;
    try {
      record = await call('get_status');
    } catch {
      return null; // Not shown: the next status event brings the page up to date.
    }
    render(record);
    return isRecord(record) ? record : null;
  }

  // The fresh record keeps a failed pairing in the program's own words (made while
  // paired, they add that the pairing is kept); the failure's bare message stands
  // in only when no record carries one.
  async function showPairingFailure(message) {
    const record = await refresh();
    if (record === null || textOrNull(record.pairing_error) === null) notePairing(message, 'bad');
  }

  async function pair(event) {
    event.preventDefault();
    const input = el('code');
    const code = codeChars(input.value);
    if (code === '') {
      notePairing(EMPTY_CODE_HINT, 'hint');
      input.focus();
      return;
    }
    const button = el('pair-form').querySelector('button[type="submit"]');
    button.disabled = true;
    // A new attempt makes the last one's failure history, as the program's record does.
    notes.pairing = null;
    pairing = true;
    drawPairingLines();
    let failure = null;
    try {
      await call('pair', { code });
      input.value = '';
    } catch (reason) {
      failure = errorText(reason);
    }
    pairing = false;
    button.disabled = false;
    if (failure === null) {
      showPairNote('');
      await refresh();
    } else {
      await showPairingFailure(failure);
    }
  }

  // Keeps at most `room` of the text's letters and digits. A text cut short ends at
  // its last letter or digit, so the separators meant for the part left out go too.
  function fitToRoom(text, room) {
    let kept = 0;
    for (let i = 0; i < text.length; i++) {
      if (!CODE_CHAR.test(text[i])) continue;
      if (kept === room) return text.slice(0, text.slice(0, i).search(/[A-Za-z0-9][^A-Za-z0-9]*$/) + 1);
      kept++;
    }
    return text;
  }

  // What the box held just before the player's latest change: what the change added
  // is what differs from it. (The caret alone cannot tell: a drop lands elsewhere.)
  let boxBefore = '';

  function noteBoxBefore(event) {
    boxBefore = event.currentTarget.value;
  }

  // The box takes eight letters and digits, whatever separators the player puts
  // between them (a maxlength would count those), and a ninth finds no room, however
  // it came: typed, dropped, or written through an input method.
  function limitCode(event) {
    const input = event.currentTarget;
    const value = input.value;
    if (codeChars(value).length <= CODE_LENGTH) return;
    let head = 0;
    while (head < boxBefore.length && head < value.length && boxBefore[head] === value[head]) head++;
    let tail = 0;
    while (tail < boxBefore.length - head && tail < value.length - head
      && boxBefore[boxBefore.length - 1 - tail] === value[value.length - 1 - tail]) tail++;
    const end = value.length - tail;
    const room = Math.max(CODE_LENGTH - codeChars(value.slice(0, head) + value.slice(end)).length, 0);
    const kept = fitToRoom(value.slice(head, end), room);
    input.value = value.slice(0, head) + kept + value.slice(end);
    input.setSelectionRange(head + kept.length, head + kept.length);
    // Should what stood there already be too long (set by the page, not typed), only the first eight stay.
    if (codeChars(input.value).length > CODE_LENGTH) input.value = fitToRoom(input.value, CODE_LENGTH);
  }

  // An input method's text is the player's only once it is written; until then the
  // box leaves it be.
  function limitTypedCode(event) {
    if (!event.isComposing) limitCode(event);
  }

  function noteTypedBoxBefore(event) {
    if (!event.isComposing) noteBoxBefore(event);
  }

  // A link as a browser or a chat copies it, up to white space or a bracket around it.
  const LINK = /[A-Za-z][A-Za-z0-9+.-]*:\/\/[^\s<>"'()[\]]+/g;
  // A code as people and the website write it: eight together, or two fours with
  // white space or dashes between.
  const CODE_AT = /^[A-Za-z0-9]{4}[\s\p{Pd}]*[A-Za-z0-9]{4}(?![A-Za-z0-9])/u;
  // Where a code may start: at each word, so that codes overlapping in a text are all seen.
  const WORD_START = /(?<![A-Za-z0-9])[A-Za-z0-9]/g;
  // The word before a code, as the website and people label it ("Code: ", "code is").
  const LABEL = /\bcode\b[\s:=\p{Pd}]*(?:is\b\s*:?\s*)?/giu;
  const JUST_A_CODE = /^[A-Za-z0-9\s\p{Pd}]*$/u;

  // The code a pairing link carries, by the program's own rule: a link that names
  // "pair" as its host or its path, with a code in its query.
  function codeFromLink(text) {
    for (const [link] of text.matchAll(LINK)) {
      let url;
      try {
        url = new URL(link);
      } catch {
        continue;
      }
      const namesPair = url.hostname.toLowerCase() === 'pair'
        || url.pathname.replace(/^\/+|\/+$/g, '').toLowerCase() === 'pair';
      const code = namesPair ? codeChars(url.searchParams.get('code') ?? '') : '';
      if (code !== '') return code;
    }
    return null;
  }

  function codeAt(text, index) {
    const found = CODE_AT.exec(text.slice(index));
    return found === null ? null : codeChars(found[0]);
  }

  // A code standing in words of its own. Only a code with a digit counts, as words
  // have none; of two, the one in capitals, as the website prints codes. A text that
  // still leaves the choice open holds no code the page could vouch for.
  function loneCode(text) {
    const found = new Set();
    for (const word of text.matchAll(WORD_START)) {
      const code = codeAt(text, word.index);
      if (code !== null && /[0-9]/.test(code)) found.add(code);
    }
    if (found.size === 1) return [...found][0];
    const capitals = [...found].filter((code) => !/[a-z]/.test(code));
    return capitals.length === 1 ? capitals[0] : null;
  }

  // The whole pairing code a pasted text holds, as letters and digits; null when it
  // holds none that can be told for sure.
  function codeInText(text) {
    if (JUST_A_CODE.test(text) && codeChars(text).length === CODE_LENGTH) return codeChars(text);
    const linked = codeFromLink(text);
    if (linked !== null) return linked;
    for (const label of text.matchAll(LABEL)) {
      const code = codeAt(text, label.index + label[0].length);
      if (code !== null) return code;
    }
    return loneCode(text);
  }

  // A code as the website shows it: in fours, a space between.
  const showCode = (code) => code.match(/.{1,4}/g).join(' ');

  // A pasted code, alone, in a link or with words around it, takes the box's place
  // whatever it held: after a failed code, the new one must not end up behind it.
  // Anything else goes in at the caret as if typed, with its white space tidied.
  function pasteCode(event) {
    event.preventDefault();
    const input = event.currentTarget;
    const pasted = event.clipboardData.getData('text');
    const code = codeInText(pasted);
    if (code !== null) {
      input.setRangeText(fitToRoom(showCode(code), CODE_LENGTH), 0, input.value.length, 'end');
      return;
    }
    const start = input.selectionStart;
    const end = input.selectionEnd;
    const around = input.value.slice(0, start) + input.value.slice(end);
    const room = Math.max(CODE_LENGTH - codeChars(around).length, 0);
    const text = pasted.trim().replace(/\s+/g, ' ');
    input.setRangeText(fitToRoom(text, room), start, end, 'end');
  }

  // The unpaired panel appears: the player has a code to type or paste, so the box
  // takes the focus at once. Not from a control the player is at, nor from a dialog
  // (it hands the focus back to the box once answered). The page does not scroll
  // to it, so a line the player was reading stays put; a failure under the box is
  // read out with it, as its description.
  function focusCodeBox() {
    const at = document.activeElement;
    const free = at === null || at === document.body || el('paired').contains(at);
    if (free && document.querySelector('dialog[open]') === null) el('code').focus({ preventScroll: true });
  }

  // Resolves with the value of the button that answered the dialog; '' for Escape.
  function ask(dialog) {
    return new Promise((resolve) => {
      dialog.returnValue = '';
      dialog.addEventListener('close', () => resolve(dialog.returnValue), { once: true });
      dialog.showModal();
    });
  }

  async function unpair() {
    if ((await ask(el('unpair-dialog'))) !== 'unpair') return;
    try {
      await call('unpair');
    } catch {
      // Not shown; the refresh tells the truth either way.
    }
    // The dialog hands the focus back to the Unpair button; should the fresh record
    // hide it, the code box takes the focus as the panel appears.
    await refresh();
  }

  function showLinkCode(code) {
    shownLinkCode = code;
    el('link-code').textContent = code ?? '';
    el('link-code-line').hidden = code === null;
  }

  // A later link changed the code under the player's eyes. The focus goes back to
  // keeping, so that a key pressed for the old code cannot replace with the new one.
  function markLinkCodeChanged() {
    const code = el('link-code');
    code.classList.remove('changed');
    // Laying the line out between the two restarts the flash when the code changes again.
    void code.offsetWidth;
    code.classList.add('changed');
    showLine('link-note', CODE_CHANGED_TEXT);
    el('link-keep').focus();
  }

  // The open question follows the latest record: it shows the code that waits now,
  // and goes away unanswered once nothing waits (answered from elsewhere).
  function drawLinkQuestion(s) {
    const dialog = el('link-dialog');
    const waiting = s.pairing_link_waiting === true;
    const code = textOrNull(s.pairing_link_code);
    if (dialog.open) {
      if (!waiting) {
        dialog.close(WITHDRAWN);
      } else if (code !== shownLinkCode) {
        showLinkCode(code);
        markLinkCodeChanged();
      }
    } else if (waiting && !linkQuestionAsked) {
      answerPairingLink(code);
    }
  }

  // A link that arrived while paired, or while a pairing was on its way, claims
  // nothing until the player answers. The program keeps only the latest link's
  // code, and takes an answer only about the code the question showed.
  async function answerPairingLink(code) {
    linkQuestionAsked = true;
    showLinkCode(code);
    el('link-code').classList.remove('changed');
    showLine('link-note', null);
    const answer = await ask(el('link-dialog'));
    if (answer === WITHDRAWN) {
      linkQuestionAsked = false;
      // A link may have come again while the dialog was closing.
      drawLinkQuestion(status);
      return;
    }
    let failure = null;
    try {
      await call('answer_pairing_link', { replace: answer === 'replace', code: shownLinkCode });
    } catch (reason) {
      failure = errorText(reason);
    }
    linkQuestionAsked = false;
    if (failure === null) await refresh();
    else if (QUESTION_STILL_WAITS.has(failure)) await askLinkQuestionAgain(failure);
    else await showPairingFailure(failure);
  }

  // The question the program still holds opens again, saying why it is back.
  async function askLinkQuestionAgain(failure) {
    await refresh();
    // Should the refresh fail, the last record still tells what waits.
    drawLinkQuestion(status);
    if (el('link-dialog').open) showLine('link-note', failure);
  }

  // An older program answers with the number of characters sent, and sends only
  // when it found something: no note then.
  const foundNothing = (answer) => isRecord(answer) && answer.files_found === 0;

  async function syncNow() {
    syncing = true;
    el('sync').disabled = true;
    let answer = null;
    let failure = null;
    try {
      answer = await call('sync_now');
    } catch (reason) {
      failure = errorText(reason);
    }
    syncing = false;
    await refresh();
    if (failure !== null) noteError(failure);
    else if (foundNothing(answer)) noteSync(NOTHING_TO_SEND_TEXT);
    // Should the refresh itself have failed, the button still follows the pairing.
    el('sync').disabled = !(status && status.paired === true);
  }

  async function chooseFolder() {
    let path;
    try {
      path = await bridge.dialog.open({ directory: true, title: FOLDER_DIALOG_TITLE });
    } catch {
      return;
    }
    if (typeof path !== 'string' || path === '') return;
    await setGameRoot(path);
  }

  // A folder without the game is refused and the folders in use stay; the page says why.
  async function setGameRoot(path) {
    let failure = null;
    try {
      await call('set_game_root', { path });
    } catch (reason) {
      failure = errorText(reason);
    }
    await refresh();
    if (failure !== null) {
      notes.folder = failure;
      showLine('folder-problem', failure);
    }
  }

  async function checkUpdate() {
    const button = el('check-update');
    button.disabled = true;
    noteUpdate('Checking…');
    try {
      await call('check_update');
    } catch (reason) {
      noteUpdate("Couldn't check for updates: " + errorText(reason));
    } finally {
      button.disabled = false;
    }
  }

  async function openSite(path) {
    try {
      await call('open_site', { path });
    } catch (reason) {
      noteSiteProblem("Couldn't open the website: " + errorText(reason));
    }
  }

  async function readAutostart() {
    try {
      el('autostart').checked = (await bridge.autostart.isEnabled()) === true;
    } catch {
      // Not shown; the box stays as it is.
    }
  }

  async function switchAutostart() {
    const on = el('autostart').checked;
    try {
      await (on ? bridge.autostart.enable() : bridge.autostart.disable());
    } catch {
      // Not shown, but the box must not claim a state the switch refused.
      await readAutostart();
    }
  }

  // The event says how a pairing link's claim ended: null, or why it failed.
  async function onPaired(payload) {
    const failure = textOrNull(payload);
    if (failure === null) await refresh();
    else await showPairingFailure(failure);
  }

  function listen(event, handler) {
    Promise.resolve()
      .then(() => bridge.listen(event, handler))
      .catch(() => {});
  }

  el('autostart-label').textContent = AUTOSTART_LABELS.get(bridge.platform) || AUTOSTART_LABEL_ANYWHERE;
  el('pair-form').addEventListener('submit', pair);
  el('code').addEventListener('paste', pasteCode);
  el('code').addEventListener('beforeinput', noteTypedBoxBefore);
  el('code').addEventListener('input', limitTypedCode);
  el('code').addEventListener('compositionstart', noteBoxBefore);
  el('code').addEventListener('compositionend', limitCode);
  el('unpair').addEventListener('click', unpair);
  el('sync').addEventListener('click', syncNow);
  el('choose').addEventListener('click', chooseFolder);
  el('search').addEventListener('click', () => setGameRoot(null));
  el('check-update').addEventListener('click', checkUpdate);
  el('open-site').addEventListener('click', () => openSite('/journey'));
  el('open-settings').addEventListener('click', () => openSite('/settings#game-sync'));
  el('autostart').addEventListener('change', switchAutostart);

  listen('status', render);
  listen('paired', onPaired);
  refresh();
  readAutostart();
  setInterval(() => {
    if (status) draw();
  }, 30_000);
})();
