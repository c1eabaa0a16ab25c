// The script put into every document of our origin before the page's own scripts: it defines
// window.__SHELL__ (see the script's own header) and the hidden event delivery function.
#include "shell/shell_script.h"

namespace skelvane::shell {

const char* const kShellScript = R"JS(
// window.__SHELL__: the page's road to the native side, put into our own origin at document
// start. Every call is one request text sent through the "skelvane" message handler; the native
// side always answers with an envelope {ok, value} or {ok:false, error}, which becomes the
// promise's value or its rejection (the raw error value: a string, or null; never an Error).
(() => {
  'use strict';
  if (window.__SHELL__) return;
  const channel = window.webkit && window.webkit.messageHandlers &&
                  window.webkit.messageHandlers.skelvane;
  const PREFIX = 'shell:';

  // One request text: the name as a JSON string, a line break, the arguments' JSON text.
  function call(name, args) {
    let text;
    try {
      const argsText = JSON.stringify(args === undefined ? {} : args);
      text = JSON.stringify(String(name)) + '\n' + (argsText === undefined ? 'null' : argsText);
    } catch (e) {
      return Promise.reject(String(e && e.message ? e.message : e));
    }
    if (!channel) return Promise.reject('shell channel unavailable');
    return channel.postMessage(text).then((reply) => {
      const envelope = JSON.parse(reply);
      if (envelope.ok) return envelope.value;
      throw envelope.error;
    });
  }
  const op = (name, args) => call(PREFIX + name, args);

  // Events: one list of handlers per name. The native side holds events until this document
  // has said that its listeners are installed (after DOMContentLoaded), so none is lost.
  const handlers = new Map();
  let nextId = 1;
  function listen(event, handler) {
    const name = String(event);
    const id = nextId++;
    if (!handlers.has(name)) handlers.set(name, new Map());
    handlers.get(name).set(id, handler);
    return () => {
      const set = handlers.get(name);
      if (set) set.delete(id);
    };
  }
  // A batch: the events' names and their payloads, two arrays in order (the payload of terminal
  // output made by the native side, an undefined one not valid JSON). Answers whether terminal
  // output has a listener here: that listener acknowledges what it parses, and output nobody
  // listens to is acknowledged by the native side.
  const OUTPUT_EVENT = 'pty-output';
  function dispatch(names, count, payloadAt) {
    const outputSet = handlers.get(OUTPUT_EVENT);
    const outputTaken = !!outputSet && outputSet.size > 0;
    for (let i = 0; i < count; i++) {
      const set = handlers.get(names[i]);
      if (!set || set.size === 0) continue;
      const payload = payloadAt(i);
      if (payload === undefined) {
        console.error('shell: dropped an event with a malformed payload:', names[i]);
        continue;
      }
      for (const [id, handler] of Array.from(set)) {
        try {
          handler({ event: names[i], id, payload });
        } catch (e) {
          setTimeout(() => { throw e; });
        }
      }
    }
    return outputTaken;
  }
  const malformed = () => {
    console.error('shell: dropped a malformed event batch');
    return false;
  };
  function deliver(names, payloads) {
    if (!Array.isArray(names) || !Array.isArray(payloads) || payloads.length !== names.length) return malformed();
    return dispatch(names, names.length, (i) => payloads[i]);
  }
  // The same from texts (the script-call road): the names as one JSON array text, the payloads'
  // JSON texts joined by U+0001; only the payloads of events listened to are parsed.
  function deliverText(nameList, payloadList) {
    let names;
    try {
      names = JSON.parse(nameList);
    } catch (e) {
      return malformed();
    }
    const payloads = payloadList.split('\u0001');
    if (!Array.isArray(names) || payloads.length !== names.length) return malformed();
    return dispatch(names, names.length, (i) => {
      try {
        return JSON.parse(payloads[i]);
      } catch (e) {
        return undefined;
      }
    });
  }
  Object.defineProperty(window, '__SHELL_DELIVER__', { value: deliver });
  Object.defineProperty(window, '__SHELL_DELIVER_TEXT__', { value: deliverText });

  const ready = () => { op('event|listen', {}).catch(() => {}); };
  if (document.readyState === 'loading') {
    document.addEventListener('DOMContentLoaded', ready, { once: true });
  } else {
    ready();
  }

  const FOCUS_EVENT = 'window-focus-changed';
  const win = {
    label: 'main',
    title: () => op('window|title'),
    setTitle: (title) => op('window|set_title', { title }),
    isFocused: () => op('window|is_focused'),
    isMaximized: () => op('window|is_maximized'),
    isVisible: () => op('window|is_visible'),
    innerSize: () => op('window|inner_size'),
    outerSize: () => op('window|outer_size'),
    scaleFactor: () => op('window|scale_factor'),
    close: () => op('window|close'),
    minimize: () => op('window|minimize'),
    maximize: () => op('window|maximize'),
    // The handler gets {event, id, payload} with payload true when the window gained focus.
    onFocusChanged: (handler) => listen(FOCUS_EVENT, handler),
    listen: (event, handler) => listen(event, handler),
  };
  win.getCurrent = () => win;

  // Dialogs: open resolves to null (cancelled), a path, or a list of paths when `multiple`;
  // save to a path or null; message to true (OK) or false.
  const dialog = {
    open: (options) => op('dialog|open', options || {}),
    save: (options) => op('dialog|save', options || {}),
    message: (text, options) => op('dialog|message', Object.assign({ message: String(text) },
                                                                  options || {})),
  };
  const openUrl = (url) => op('opener|open_url', { url: String(url) });

  const shell = Object.freeze({
    invoke: call,
    listen,
    window: Object.freeze(win),
    dialog: Object.freeze(dialog),
    open: dialog.open,
    save: dialog.save,
    message: dialog.message,
    opener: Object.freeze({ openUrl }),
    openUrl,
  });
  Object.defineProperty(window, '__SHELL__', { value: shell, enumerable: true });
})();
)JS";

}  // namespace skelvane::shell
