// Writes of what a transfer shows while it runs (status lines, the progress bar and its
// percentage, the upload toast's name and counter): each write only notes the element's
// newest text, width or class, and the notes reach the document together before a painted
// frame, at most once a frame and at most every GAP_MS. A folder of many small files changes
// them far more often than anyone can read, and every frame that shows a change costs the page
// its style, layout and paint (in a loaded window a change each frame cost the transfer of 500
// small files 3.3-4.4 ms a file, one every 100 ms 2.4, every 250 ms 1.6-2.0, none at all about
// the same). A first change after a quiet spell shows at the next frame. A text written with
// `keep` (the outcome of a transfer) shows at the next frame whatever came before, and for a
// turn of its own even when another follows at once (the new listing's count after an upload).
// A hidden page paints no frames: its writes wait for a timer instead.
const GAP_MS = 250;

// element -> { texts: [{ text, keep }], width, classes: Map(name -> on) }; `texts` holds the
// kept texts still to show and, last, the newest other one.
const pending = new Map();
let frame = 0;
let timer = 0;

let lastFlush = -Infinity;

// Asks for the next flush: at the next frame once GAP_MS has passed since the last one, or at
// the next frame at once (`soon`: an outcome to show).
function schedule(soon = false) {
  if (frame || (timer && !soon)) return;
  if (timer) clearTimeout(timer);
  timer = 0;
  const wait = soon ? 0 : lastFlush + GAP_MS - performance.now();
  if (document.hidden) {
    timer = setTimeout(flush, Math.max(wait, 0));
  } else if (wait > 0) {
    timer = setTimeout(() => {
      timer = 0;
      if (document.hidden) flush();
      else frame = requestAnimationFrame(flush);
    }, wait);
  } else {
    frame = requestAnimationFrame(flush);
  }
}

function flush() {
  if (frame) cancelAnimationFrame(frame);
  if (timer) clearTimeout(timer);
  frame = 0;
  timer = 0;
  lastFlush = performance.now();
  const writes = [...pending];
  pending.clear();
  for (const [el, w] of writes) {
    if (w.texts.length) {
      const { text } = w.texts.shift();
      if (el.textContent !== text) el.textContent = text;
    }
    if (w.width !== undefined && el.style.width !== w.width) el.style.width = w.width;
    if (w.classes) for (const [name, on] of w.classes) el.classList.toggle(name, on);
    if (w.texts.length) {
      // What came after a kept text waits for the next frame.
      pending.set(el, { texts: w.texts, width: undefined, classes: null });
    }
  }
  if (pending.size) schedule();
}

function noted(el, soon = false) {
  let w = pending.get(el);
  if (!w) {
    w = { texts: [], width: undefined, classes: null };
    pending.set(el, w);
  }
  schedule(soon);
  return w;
}

export function writeText(el, text, keep = false) {
  if (!el) return;
  const { texts } = noted(el, keep);
  const last = texts[texts.length - 1];
  const entry = { text: String(text ?? ''), keep };
  // A text not kept is replaced by whatever follows it.
  if (last && !last.keep) texts[texts.length - 1] = entry;
  else texts.push(entry);
}

export function writeWidth(el, width) {
  if (el) noted(el).width = width;
}

export function writeClass(el, name, on) {
  if (!el) return;
  const w = noted(el);
  if (!w.classes) w.classes = new Map();
  w.classes.set(name, on);
}

// A page hidden while writes wait for its next frame gets them now: none will come.
if (typeof document !== 'undefined') {
  document.addEventListener('visibilitychange', () => {
    if (document.hidden && pending.size) flush();
  });
}
