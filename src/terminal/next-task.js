// Work run as a task of its own, after what is queued now, without a timer: a timer started from
// a timer's callback nests, and WebKit holds a nested one back by at least 4 ms from the fifth
// level on (xterm.js starts parsing every write with a zero-delay timer). The window's own
// message event is used, not a MessageChannel: WebKit carries a channel's messages through
// another process, which took 0.3 ms a message on a quiet machine and far longer on a busy one;
// the window's reaches the page in about 0.02 ms.
const queue = [];
const TOKEN = 'skelvane:next-task';
let listening = false;

export function nextTask(fn) {
  if (!listening) {
    listening = true;
    window.addEventListener('message', (e) => {
      if (e.source !== window || e.data !== TOKEN) return;
      e.stopImmediatePropagation();
      queue.shift()();
    });
  }
  queue.push(fn);
  window.postMessage(TOKEN, '*');
}
