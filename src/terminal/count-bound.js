// Bounds the count of the control sequences whose work in the emulator grows with it: the
// emulator runs scroll up and down (CSI S, T) and insert and delete lines (L, M) once per line
// of the count, steps over tab stops (I, Z) once per stop and builds a repeat's text (b) whole,
// so `\e[2147483647S` held the page's one thread for many minutes. A count beyond what the
// screen (for a repeat: screen and scrollback) can show is cut to that bound, which leaves the
// screen as the full count would; every other character passes as it came.
//
// The scan follows the emulator's parser (its VT500 transition table) as far as a CSI
// sequence's first parameter: ESC [ or C1 CSI (U+009B) starts one from any state, C0 controls
// inside it run without ending it. From the first digit of that parameter until the sequence
// is known to need no cut, the text is held back, also from one write to the next, so a
// sequence split between two events is judged whole.

// What bounds each sequence, by its intermediates and final character (the emulator reads
// only the first parameter of each).
const BOUNDS = new Map([
  ['S', 'rows'], // scroll up: the lines stay in the scroll region, never reach the scrollback
  ['T', 'rows'], // scroll down
  ['L', 'rows'], // insert lines
  ['M', 'rows'], // delete lines
  ['I', 'cols'], // forward tab stops
  ['Z', 'cols'], // backward tab stops
  ['@', 'cols'], // insert characters
  ['P', 'cols'], // delete characters
  ['X', 'cols'], // erase characters
  [' @', 'cols'], // scroll left
  [' A', 'cols'], // scroll right
  ["'}", 'cols'], // insert columns
  ["'~", 'cols'], // delete columns
  ['b', 'cells'], // repeat the preceding character: it prints, so the scrollback fills too
]);

// The largest parameter the emulator stores.
const MAX_PARAM = 0x7fffffff;
// Held text beyond this is kept in its shortest equivalent form (compactHeld).
const HOLD_LIMIT = 4096;

const GROUND = 0; // outside any sequence that could need a cut
const ESCAPE = 1; // after ESC
const ENTRY = 2; // after ESC [ or CSI
const PARAM = 3; // in the parameters
const INTER = 4; // after one intermediate

// C0 controls the emulator runs inside a sequence without leaving it (CAN and SUB abort it,
// ESC starts another); DEL is ignored there.
const runsInside = (c) => c < 0x18 || c === 0x19 || (c >= 0x1c && c < 0x20) || c === 0x7f;
const isDigit = (c) => c >= 0x30 && c <= 0x39;

// The count to use for a sequence of `kind` with count `n` on a screen of {cols, rows,
// scrollback}.
function cutCount(kind, n, { cols, rows, scrollback }) {
  if (kind === 'rows') return Math.min(n, rows);
  if (kind === 'cols') return Math.min(n, cols);
  // A repeat past filling screen and scrollback only moves the cursor along the last line, so
  // the cut keeps the count's place in a line of narrow characters (cols a line) and of wide
  // ones (cols / 2): what is printed next lands where the full count puts it.
  const fill = cols * (rows + scrollback);
  if (n <= fill) return n;
  const period = cols % 2 ? cols * Math.max(1, (cols - 1) / 2) : cols;
  return fill + ((n - fill) % period);
}

export class CountBound {
  constructor() {
    this.state = GROUND;
    this.collect = ''; // the intermediate seen
    this.count = 0; // the first parameter, as the emulator stores it
    this.counted = false; // the first parameter has ended
    this.held = null; // text held back at the end of the last write, or null
  }

  // The text to hand the emulator for `text`, on a screen of {cols, rows, scrollback}.
  filter(text, screen) {
    const scan = {
      text,
      screen,
      out: '', // what goes to the emulator before text[from]
      from: 0,
      holding: this.held !== null, // text[from..] waits, after `prefix`
      prefix: this.held || '',
      csiAt: -1, // the next C1 CSI at or after the scan, Infinity for none
    };
    let i = this.state === GROUND ? nextStart(scan, 0) : 0;
    while (i < text.length) {
      this.step(scan, i, text.charCodeAt(i));
      i = this.state === GROUND ? nextStart(scan, i + 1) : i + 1;
    }
    if (!scan.holding) {
      this.held = null;
      return scan.out + text.slice(scan.from);
    }
    this.held = scan.prefix + text.slice(scan.from);
    if (this.held.length <= HOLD_LIMIT) return scan.out;
    const { ran, held } = compactHeld(this.held);
    this.held = held;
    return scan.out + ran;
  }

  // One character in a sequence, or the ESC or CSI that starts one, at text[i].
  step(scan, i, c) {
    if (c === 0x1b || c === 0x9b) {
      this.release(scan);
      this.begin(c === 0x1b ? ESCAPE : ENTRY);
    } else if (this.state === GROUND || runsInside(c)) {
      // nothing changes
    } else if (this.state === ESCAPE) {
      if (c === 0x5b) this.begin(ENTRY);
      else this.end(scan);
    } else if (c >= 0x40 && c <= 0x7e) {
      this.dispatch(scan, i, c);
    } else if (c >= 0x30 && c <= 0x3b && this.state !== INTER) {
      this.param(scan, i, c);
    } else if (c >= 0x20 && c <= 0x2f) {
      this.intermediate(scan, c);
    } else {
      this.end(scan); // a private prefix, a parameter after an intermediate, C1, non-ASCII
    }
  }

  begin(state) {
    this.state = state;
    this.collect = '';
    this.count = 0;
    this.counted = false;
  }

  // A digit, ':' or ';' at text[i].
  param(scan, i, c) {
    this.state = PARAM;
    if (this.counted) return;
    if (c > 0x39) {
      this.counted = true;
      if (this.count <= smallestBound(scan.screen)) this.end(scan);
      return;
    }
    if (!scan.holding) this.hold(scan, i);
    this.count = Math.min(this.count * 10 + (c - 0x30), MAX_PARAM);
  }

  intermediate(scan, c) {
    this.counted = true;
    this.state = INTER;
    const first = this.collect === '';
    this.collect += String.fromCharCode(c);
    // Only a single SP or ' is among the bounded ones.
    if (!first || (c !== 0x20 && c !== 0x27) || this.count <= smallestBound(scan.screen)) this.end(scan);
  }

  // The final character at text[i].
  dispatch(scan, i, c) {
    const kind = BOUNDS.get(this.collect + String.fromCharCode(c));
    const cut = kind && scan.holding ? cutCount(kind, this.count, scan.screen) : this.count;
    if (cut < this.count) {
      scan.out += withFirstParam(scan.prefix + scan.text.slice(scan.from, i + 1), cut);
      scan.from = i + 1;
      scan.holding = false;
      scan.prefix = '';
    }
    this.end(scan);
  }

  // From text[i] on, the text waits until the sequence has been judged.
  hold(scan, i) {
    scan.out += scan.text.slice(scan.from, i);
    scan.from = i;
    scan.holding = true;
    scan.prefix = '';
  }

  // What was held goes on as it came.
  release(scan) {
    if (!scan.holding) return;
    scan.out += scan.prefix;
    scan.prefix = '';
    scan.holding = false;
  }

  end(scan) {
    this.release(scan);
    this.state = GROUND;
  }
}

function smallestBound(screen) {
  return Math.min(screen.rows, screen.cols);
}

// The index of the next ESC or C1 CSI at or after `from`, or the text's length. Text without a
// C1 CSI is searched for one once, not at every ESC.
function nextStart(scan, from) {
  if (scan.csiAt !== Infinity && scan.csiAt < from) {
    const at = scan.text.indexOf('\x9b', from);
    scan.csiAt = at < 0 ? Infinity : at;
  }
  const esc = scan.text.indexOf('\x1b', from);
  const next = Math.min(esc < 0 ? Infinity : esc, scan.csiAt);
  return next === Infinity ? scan.text.length : next;
}

// `seq` (from the first digit of the first parameter to the final character) with that
// parameter's digits replaced by `value`; controls among the digits stay.
function withFirstParam(seq, value) {
  let end = 0;
  while (end < seq.length && (isDigit(seq.charCodeAt(end)) || runsInside(seq.charCodeAt(end)))) end++;
  return String(value) + seq.slice(0, end).replace(/[0-9]/g, '') + seq.slice(end);
}

// Held text past HOLD_LIMIT (a first parameter of endless zeros, thousands of parameters): its
// controls run now (inside a sequence they do the same before its first digit as among its
// digits), and its parameters are kept as the emulator stores them, so the emulator ends up in
// the same state as with the text as it came.
function compactHeld(held) {
  let ran = '';
  let rest = '';
  for (const ch of held) {
    if (runsInside(ch.charCodeAt(0))) ran += ch;
    else rest += ch;
  }
  const last = rest.charCodeAt(rest.length - 1);
  const tail = last >= 0x20 && last <= 0x2f ? rest.slice(-1) : ''; // the intermediate
  return { ran, held: compactParams(tail ? rest.slice(0, -1) : rest) + tail };
}

// Parameter text (digits, ':' and ';') in its shortest form with the same meaning: each value
// without leading zeros and at most MAX_PARAM; the emulator keeps 32 parameters and 32
// sub-parameters and refuses every digit after them, which one separator past them keeps.
function compactParams(text) {
  const params = text.split(';');
  const out = [];
  let subs = 0;
  for (let p = 0; p < params.length; p++) {
    if (p === 32) {
      out.push('');
      break;
    }
    const [first, ...rest] = params[p].split(':');
    let item = number(first, '0');
    for (let s = 0; s < rest.length; s++) {
      if (subs === 32) {
        item += ':';
        break;
      }
      subs++;
      item += `:${number(rest[s], '')}`;
    }
    out.push(item);
  }
  return out.join(';');
}

// Digits as the emulator stores them; `empty` for none (a parameter means 0, an empty
// sub-parameter means "none", unlike 0).
function number(digits, empty) {
  if (digits === '') return empty;
  let value = 0;
  for (let k = 0; k < digits.length; k++) value = Math.min(value * 10 + digits.charCodeAt(k) - 0x30, MAX_PARAM);
  return String(value);
}
