// WebKitGTK's transport for the page bridge: a call is one script message whose reply WebKit
// hands back; events arrive through a function only the program calls. The channel is taken now,
// before any script of the page runs.
const transport = (() => {
  const channel = window.webkit.messageHandlers.dezezaviv;
  return {
    platform: 'linux',
    send: (message) => channel.postMessage(message),
    start: (deliver) => Object.defineProperty(window, '__dezezavivDeliver', { value: deliver }),
  };
})();
