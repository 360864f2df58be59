// Stands in for the shell's bridge object in the page tests. Injected before any script of
// the page runs; every call goes to the test through the exposed binding `__orvenHost`,
// which records it and answers from the test's fixtures.
(() => {
  const listeners = new Map();
  const host = (kind, name, args) => window.__orvenHost({ kind, name, args: args ?? null, at: Date.now() });

  window.__orvenViolations = [];
  document.addEventListener('securitypolicyviolation', (e) => {
    window.__orvenViolations.push({ directive: e.violatedDirective, blocked: e.blockedURI });
  });

  const action = (name) => () => host('window', name);
  window.__ORVEN__ = {
    invoke(command, args = {}) {
      return host('invoke', command, args).then((r) => (r.ok ? r.value : Promise.reject(r.error)));
    },
    listen(event, callback) {
      if (!listeners.has(event)) listeners.set(event, new Set());
      listeners.get(event).add(callback);
      host('listen', event);
      return () => listeners.get(event).delete(callback);
    },
    window: {
      // A page that started hidden becomes visible once its window shows.
      show: () => host('window', 'show').then(() => window.__orvenWindowShown && window.__orvenWindowShown()),
      hide: action('hide'),
      minimize: action('minimize'),
      close: action('close'),
      startDragging: action('startDragging'),
    },
  };

  // The test sends the shell's events through here.
  window.__orvenEmit = (event, payload) => {
    for (const callback of listeners.get(event) || []) callback(payload);
  };
})();
