#include "shell/bridge_script.h"

namespace shell {

// window.__ORVEN__: invoke, listen and the five window actions; every call goes to the
// desktop side as one script message and its promise settles with the reply. Events
// arrive as a DOM event on window. Elements marked data-orven-drag-region move the window
// on a left press directly on them.
std::string const BRIDGE_SCRIPT = std::string(R"js((() => {
  'use strict';
  const MAX_ARGS_DEPTH = )js") + std::to_string(MAX_ARGS_DEPTH) + R"js(;
  const ARGS_TOO_DEEP = ')js" + ARGS_TOO_DEEP + R"js(';
  if (window !== window.top || Object.prototype.hasOwnProperty.call(window, '__ORVEN__')) return;
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.orven;
  if (!handler) return;
  const text = (e) => (typeof e === 'string' ? e : (e && e.message) ? String(e.message) : String(e));
  const post = (message) => {
    try {
      return Promise.resolve(handler.postMessage(message)).catch((e) => { throw text(e); });
    } catch (e) {
      return Promise.reject(text(e));
    }
  };
  // Whether arrays and plain objects nest deeper than `limit`. WebKit drops a message
  // nested past its own bound without settling the call, so such a call is refused here.
  // Each object's height is found once; a cycle is left to the desktop side, which refuses it.
  const deeperThan = (value, limit) => {
    const heights = new Map();
    const onPath = new Set();
    const height = (v, room) => {
      if (v === null || typeof v !== 'object') return 0;
      const proto = Object.getPrototypeOf(v);
      if (!Array.isArray(v) && proto !== Object.prototype && proto !== null) return 1;
      if (heights.has(v)) return heights.get(v) <= room ? heights.get(v) : Infinity;
      if (onPath.has(v)) return 0;
      if (room === 0) return Infinity;
      onPath.add(v);
      let max = 0;
      for (const key of Object.keys(v)) {
        const h = height(v[key], room - 1);
        if (h === Infinity) return Infinity;
        if (h > max) max = h;
      }
      onPath.delete(v);
      heights.set(v, max + 1);
      return max + 1;
    };
    return height(value, limit) === Infinity;
  };
  const listeners = new Map();
  window.addEventListener('__orven_event__', (e) => {
    const detail = e.detail || {};
    const set = listeners.get(detail.event);
    if (!set) return;
    for (const callback of Array.from(set)) {
      try { callback(detail.payload); } catch (err) { setTimeout(() => { throw err; }); }
    }
  });
  const action = (name) => () => post({ kind: 'window', action: name });
  const bridge = {
    invoke(command, args = {}) {
      if (typeof command !== 'string') return Promise.reject('the command name must be a string');
      if (deeperThan(args, MAX_ARGS_DEPTH)) return Promise.reject(ARGS_TOO_DEEP);
      return post({ kind: 'invoke', command, args: args === undefined || args === null ? {} : args });
    },
    listen(event, callback) {
      if (typeof callback !== 'function') throw new TypeError('callback must be a function');
      let set = listeners.get(event);
      if (!set) listeners.set(event, set = new Set());
      const entry = (payload) => callback(payload);
      set.add(entry);
      return () => { set.delete(entry); };
    },
    window: Object.freeze({
      show: action('show'),
      hide: action('hide'),
      minimize: action('minimize'),
      close: action('close'),
      startDragging: action('startDragging'),
    }),
  };
  Object.defineProperty(window, '__ORVEN__', { value: Object.freeze(bridge), enumerable: false, configurable: false, writable: false });
  document.addEventListener('mousedown', (e) => {
    if (e.button !== 0 || !(e.target instanceof Element) || !e.target.hasAttribute('data-orven-drag-region')) return;
    e.preventDefault();
    post({ kind: 'window', action: 'startDragging' }).catch(() => {});
  });
})();
)js";

}
