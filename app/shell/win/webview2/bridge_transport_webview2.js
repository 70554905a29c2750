// WebView2's transport for the page bridge: every call is one web message carrying an id, and the
// program answers with a message naming that id (app/shell/bridge_message.h); events arrive as
// messages of their own. An id is this load's token and a call number: the token is new on every
// load, so an answer still on its way from before a reload never settles a call of the new page.
const transport = (() => {
  const webview = window.chrome.webview;
  const pending = new Map();
  const load = window.crypto.randomUUID();
  let calls = 0;
  let deliverEvent = () => {};

  webview.addEventListener('message', (message) => {
    const data = message.data;
    if (!data || typeof data !== 'object') return;
    if (data.kind === 'event') {
      deliverEvent(String(data.event), data.payload);
      return;
    }
    if (data.kind !== 'answer') return;
    const waiting = pending.get(data.id);
    if (!waiting) return;
    pending.delete(data.id);
    if (typeof data.error === 'string') waiting.reject(data.error);
    else waiting.resolve(data.value);
  });

  return {
    platform: 'windows',
    send: (message) =>
      new Promise((resolve, reject) => {
        calls += 1;
        const id = `${load}:${calls}`;
        pending.set(id, { resolve, reject });
        webview.postMessage(Object.assign({ id }, message));
      }),
    start: (deliver) => {
      deliverEvent = deliver;
    },
  };
})();
