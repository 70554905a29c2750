'use strict';

// The program's bridge as the page sees it, injected before the page's scripts.
// `window.dezezaviv` has exactly the shape the program provides; the test drives
// it through `window.__mock`, which records every call and decides every answer.
//
// config:
//   status     the record get_status resolves with (a copy each time)
//   answers    command -> { value } | { error } | { hold: true }
//              held calls wait until the test calls __mock.settle(command, outcome)
//   folder     what the folder dialog resolves with ({ error } to reject)
//   autostart  { on, fail: [operations that reject] }
//   platform   the system the bridge names: "windows" unless given; null leaves the name out,
//              as a bridge from before the name did
function installBridgeMock(config) {
  const copy = (value) => (value === undefined ? undefined : JSON.parse(JSON.stringify(value)));

  const mock = {
    status: config.status,
    answers: config.answers || {},
    folder: config.folder === undefined ? null : config.folder,
    autostartOn: Boolean(config.autostart && config.autostart.on),
    autostartFails: (config.autostart && config.autostart.fail) || [],
    calls: [],
    held: [],
    handlers: {},
    violations: [],

    emit(event, payload) {
      for (const handler of mock.handlers[event] || []) handler(copy(payload));
    },

    settle(command, outcome) {
      const index = mock.held.findIndex((call) => call.command === command);
      if (index < 0) throw new Error('no held call of ' + command);
      const [call] = mock.held.splice(index, 1);
      if ('error' in outcome) call.reject(outcome.error);
      else call.resolve(copy(outcome.value));
    },

    count(command) {
      return mock.calls.filter((call) => call.command === command).length;
    },
  };

  const outcomeOf = (command) => {
    if (command in mock.answers) return mock.answers[command];
    if (command === 'get_status') return { value: mock.status };
    if (command === 'sync_now') return { value: { characters: 3, files_sent: 1, files_found: 1 } };
    return { value: null };
  };

  const answer = (command, outcome) => {
    if (outcome.hold) {
      return new Promise((resolve, reject) => mock.held.push({ command, resolve, reject }));
    }
    if ('error' in outcome) return Promise.reject(outcome.error);
    return Promise.resolve(copy(outcome.value));
  };

  const autostartOperation = (name, effect) => () => {
    mock.calls.push({ command: 'autostart.' + name });
    if (mock.autostartFails.includes(name)) return Promise.reject('autostart refused');
    return Promise.resolve(effect());
  };

  window.dezezaviv = {
    invoke(command, args) {
      mock.calls.push({ command, args: copy(args) });
      return answer(command, outcomeOf(command));
    },
    listen(event, handler) {
      (mock.handlers[event] = mock.handlers[event] || []).push(handler);
      return Promise.resolve(() => {
        mock.handlers[event] = mock.handlers[event].filter((h) => h !== handler);
      });
    },
    dialog: {
      open(options) {
        mock.calls.push({ command: 'dialog.open', args: copy(options) });
        const folder = mock.folder;
        if (folder && typeof folder === 'object' && 'error' in folder) return Promise.reject(folder.error);
        return Promise.resolve(folder);
      },
    },
    autostart: {
      isEnabled: autostartOperation('isEnabled', () => mock.autostartOn),
      enable: autostartOperation('enable', () => { mock.autostartOn = true; }),
      disable: autostartOperation('disable', () => { mock.autostartOn = false; }),
    },
  };

  if (config.platform !== null) window.dezezaviv.platform = config.platform || 'windows';

  document.addEventListener('securitypolicyviolation', (event) => {
    mock.violations.push(event.violatedDirective + ' ' + event.blockedURI);
  });

  window.__mock = mock;
}

module.exports = { installBridgeMock };
