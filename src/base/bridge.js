// The page's only road to the core: commands (invoke) and events (listen), through the shell's
// injected object. A rejection is the raw error value (a string, or null), never an Error.
const shell = () => window.__SHELL__;

export function invoke(name, args = {}) {
  return shell().invoke(name, args);
}

// Subscribes to a core event (or a shell event); the handler gets {event, id, payload}.
// Returns a function that ends the subscription.
export function listen(event, handler) {
  return shell().listen(event, handler);
}
