// WebView2's transport for the page bridge: every call is one web message carrying an id, and the
// program answers with a message naming that id; events arrive as messages of their own.
const transport = (() => {
  const webview = window.chrome.webview;
  const pending = new Map();
  let nextId = 1;
  let deliverEvent = () => {};

  webview.addEventListener('message', (message) => {
    const data = message.data;
    if (!data || typeof data !== 'object') return;
    if (data.kind === 'event') {
      deliverEvent(String(data.event), data.payload);
      return;
    }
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
        const id = nextId++;
        pending.set(id, { resolve, reject });
        webview.postMessage(Object.assign({ id }, message));
      }),
    start: (deliver) => {
      deliverEvent = deliver;
    },
  };
})();
