// The page's only way to the program on Windows (WebView2): injected before the page's own
// scripts. Every call becomes one message to the program carrying an id; the program answers
// with a message naming that id (app/shell/bridge_message.h). Events arrive as messages of their
// own. An id is this load's token and a call number: the token is new on every load, so an answer
// still on its way from before a reload never settles a call of the new page.
(() => {
  'use strict';
  const webview = window.chrome.webview;
  const pending = new Map();
  const handlers = new Map();
  const load = window.crypto.randomUUID();
  let calls = 0;

  const send = (message) =>
    new Promise((resolve, reject) => {
      calls += 1;
      const id = `${load}:${calls}`;
      pending.set(id, { resolve, reject });
      webview.postMessage(Object.assign({ id }, message));
    });

  const deliver = (event, payload) => {
    for (const handler of [...(handlers.get(event) || [])]) {
      try {
        handler(payload);
      } catch (error) {
        console.error(error);
      }
    }
  };

  webview.addEventListener('message', (message) => {
    const data = message.data;
    if (!data || typeof data !== 'object') return;
    if (data.kind === 'event') {
      deliver(String(data.event), data.payload);
      return;
    }
    if (data.kind !== 'answer') return;
    const waiting = pending.get(data.id);
    if (!waiting) return;
    pending.delete(data.id);
    // Answers come as JSON text, so objects keep the key order the program wrote them in.
    if (typeof data.error === 'string') waiting.reject(data.error);
    else waiting.resolve(JSON.parse(data.value));
  });

  const bridge = {
    invoke: (command, args) =>
      send({ kind: 'invoke', command: String(command), args: args === undefined ? {} : args }),
    listen: (event, handler) => {
      const name = String(event);
      if (!handlers.has(name)) handlers.set(name, new Set());
      const entry = (payload) => handler(payload);
      handlers.get(name).add(entry);
      return Promise.resolve(() => handlers.get(name).delete(entry));
    },
    dialog: Object.freeze({
      open: (options) => send({ kind: 'dialog', options: options === undefined ? {} : options }),
    }),
    autostart: Object.freeze({
      isEnabled: () => send({ kind: 'autostart', operation: 'isEnabled' }),
      enable: () => send({ kind: 'autostart', operation: 'enable' }),
      disable: () => send({ kind: 'autostart', operation: 'disable' }),
    }),
  };
  Object.defineProperty(window, 'dezezaviv', { value: Object.freeze(bridge) });
})();
