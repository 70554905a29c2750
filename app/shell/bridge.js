// The page's only way to the program, the same on every web engine: injected before the page's
// own scripts, right after the engine's `transport` (bridge_transport_*.js), which carries one
// call to the program and back and hands events in. Every call becomes one message that the
// program answers with JSON text, so objects keep the key order the program wrote them in.
const handlers = new Map();

const deliver = (event, payload) => {
  for (const handler of [...(handlers.get(String(event)) || [])]) {
    try {
      handler(payload);
    } catch (error) {
      console.error(error);
    }
  }
};
transport.start(deliver);

const send = (message) => transport.send(message).then((answer) => JSON.parse(answer));

const bridge = {
  platform: transport.platform,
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
