// The page's only way to the program: injected before the page's own scripts. Every call becomes
// one message to the program, which answers it; events arrive through a function only the
// program calls.
(() => {
  'use strict';
  const channel = window.webkit.messageHandlers.dezezaviv;
  // Answers come as JSON text, so objects keep the key order the program wrote them in.
  const send = (message) => channel.postMessage(message).then((answer) => JSON.parse(answer));
  const handlers = new Map();

  const deliver = (event, payload) => {
    for (const handler of [...(handlers.get(event) || [])]) {
      try {
        handler(payload);
      } catch (error) {
        console.error(error);
      }
    }
  };
  Object.defineProperty(window, '__dezezavivDeliver', { value: deliver });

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
