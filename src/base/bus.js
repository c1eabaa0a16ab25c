// Named page events, so that features which must not import each other can still follow what
// the others do. Handlers run at once, inside emit, in the order they subscribed, so an event
// takes no more time than the direct call it replaces. The events:
//   "tabs-changed"       a tab was opened, activated or closed, or a terminal's connect answered
//   "terminal-opened"    a terminal tab was created for a server (payload: the server record),
//                        before its connection is made
//   "catalogue-changed"  the page state holds the catalogue reloaded after a change in the page
//   "placeholder-shown"  a pane shows its placeholder (payload: the pane id)
// Loads without a window.
const handlers = new Map();

// Calls handler(payload) for every later emit of the event; returns the unsubscribe function.
export function on(event, handler) {
  if (!handlers.has(event)) handlers.set(event, []);
  handlers.get(event).push(handler);
  return () => {
    const list = handlers.get(event);
    const at = list.indexOf(handler);
    if (at >= 0) list.splice(at, 1);
  };
}

export function emit(event, payload) {
  // A copy, so that a handler that unsubscribes does not make the next one skipped.
  for (const handler of [...(handlers.get(event) || [])]) handler(payload);
}
