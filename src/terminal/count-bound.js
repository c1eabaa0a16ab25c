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

// What bounds each sequence, by its intermediate (0 for none) and final character, as
// (intermediate << 8 | final); the emulator reads only the first parameter of each.
const key = (intermediate, final) => (intermediate << 8) | final.charCodeAt(0);
const BOUNDS = new Map([
  [key(0, 'S'), 'rows'], // scroll up: the lines stay in the scroll region, never reach the scrollback
  [key(0, 'T'), 'rows'], // scroll down
  [key(0, 'L'), 'rows'], // insert lines
  [key(0, 'M'), 'rows'], // delete lines
  [key(0, 'I'), 'cols'], // forward tab stops
  [key(0, 'Z'), 'cols'], // backward tab stops
  [key(0, '@'), 'cols'], // insert characters
  [key(0, 'P'), 'cols'], // delete characters
  [key(0, 'X'), 'cols'], // erase characters
  [key(0x20, '@'), 'cols'], // scroll left
  [key(0x20, 'A'), 'cols'], // scroll right
  [key(0x27, '}'), 'cols'], // insert columns
  [key(0x27, '~'), 'cols'], // delete columns
  [key(0, 'b'), 'cells'], // repeat the preceding character: it prints, so the scrollback fills too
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

const NO_HOLD = -2; // nothing is held back
const EARLIER = -1; // held since an earlier write, `held` is its start

export class CountBound {
  constructor() {
    this.state = GROUND;
    this.intermediate = 0; // the one intermediate seen, 0 for none
    this.count = 0; // the first parameter, as the emulator stores it
    this.counted = false; // the first parameter has ended
    this.held = null; // text held back at the end of the last write, or null
    this.rest = ''; // what the last call left for a later one (see filter)
  }

  // The text to hand the emulator for `text`, on a screen of {cols, rows, scrollback}. Text
  // that needs no cut comes back as it is, without being copied. With `repeatCells`, the text
  // ends after the repeat that takes the cells its repeats print past that: each repeat at its
  // bound costs the emulator what printing a screen and its scrollback does, so a stream of
  // them would hold the page's one thread for as long as they keep coming. What is left over
  // is `this.rest`, for a later call ('' when nothing is). One loop over the characters
  // with its state in locals, longer than a function here should be: it runs for every
  // character of every sequence, and calls or objects in it cost more than the emulator saves.
  filter(text, screen, repeatCells = Infinity) {
    const n = text.length;
    let cells = 0; // printed by the repeats so far
    let stop = n; // where this call's text ends
    const smallest = Math.min(screen.rows, screen.cols); // no count up to this is ever cut
    let state = this.state;
    let count = this.count;
    let counted = this.counted;
    let intermediate = this.intermediate;
    let holdAt = this.held === null ? NO_HOLD : EARLIER; // where the sequence that waits starts
    let out = ''; // what goes to the emulator before text[from]
    let from = 0;
    let csiAt = -1; // the next C1 CSI at or after i, Infinity for none
    let i = 0;
    while (i < n) {
      if (state === GROUND) {
        if (csiAt < i) {
          const at = text.indexOf('\x9b', i);
          csiAt = at < 0 ? Infinity : at;
        }
        const esc = text.indexOf('\x1b', i);
        i = esc >= 0 && esc < csiAt ? esc : csiAt;
        if (i >= n) break;
        const plain = plainEnd(text, i, smallest);
        if (plain > 0) {
          i = plain;
          continue;
        }
        state = text.charCodeAt(i) === 0x1b ? ESCAPE : ENTRY;
        count = 0;
        counted = false;
        intermediate = 0;
        i++;
        continue;
      }
      const c = text.charCodeAt(i);
      let ended = false;
      if (c === 0x1b || c === 0x9b) {
        if (holdAt === EARLIER) out += this.held; // what was held goes on as it came
        holdAt = NO_HOLD;
        state = c === 0x1b ? ESCAPE : ENTRY;
        count = 0;
        counted = false;
        intermediate = 0;
      } else if (runsInside(c)) {
        // runs without ending the sequence
      } else if (state === ESCAPE) {
        if (c === 0x5b) state = ENTRY;
        else ended = true;
      } else if (isDigit(c) && state !== INTER) {
        state = PARAM;
        if (!counted) {
          if (holdAt === NO_HOLD) holdAt = i;
          count = Math.min(count * 10 + (c - 0x30), MAX_PARAM);
        }
      } else if ((c === 0x3a || c === 0x3b) && state !== INTER) {
        state = PARAM;
        if (!counted) ended = count <= smallest;
        counted = true;
      } else if (c >= 0x20 && c <= 0x2f) {
        // Only a single SP or ' is among the bounded sequences' intermediates.
        ended = state === INTER || (c !== 0x20 && c !== 0x27) || count <= smallest;
        state = INTER;
        intermediate = c;
        counted = true;
      } else if (c >= 0x40 && c <= 0x7e) {
        const kind = holdAt !== NO_HOLD && count > smallest ? BOUNDS.get((intermediate << 8) | c) : undefined;
        const cut = kind ? cutCount(kind, count, screen) : count;
        if (cut < count) {
          out +=
            holdAt === EARLIER
              ? withFirstParam(this.held + text.slice(0, i + 1), cut)
              : text.slice(from, holdAt) + withFirstParam(text.slice(holdAt, i + 1), cut);
          from = i + 1;
          holdAt = NO_HOLD;
        }
        ended = true;
        if (kind === 'cells') {
          cells += cut;
          if (cells > repeatCells) stop = i + 1;
        }
      } else {
        ended = true; // a private prefix, a parameter after an intermediate, C1, non-ASCII
      }
      if (ended) {
        if (holdAt === EARLIER) out += this.held;
        holdAt = NO_HOLD;
        state = GROUND;
      }
      i++;
      if (stop < n) break;
    }
    this.state = state;
    this.count = count;
    this.counted = counted;
    this.intermediate = intermediate;
    this.rest = stop < n ? text.slice(stop) : '';
    if (holdAt === NO_HOLD) {
      this.held = null;
      return from === 0 && stop === n ? out + text : out + text.slice(from, stop);
    }
    if (holdAt >= 0) out += text.slice(from, holdAt);
    const held = holdAt === EARLIER ? this.held + text : text.slice(holdAt);
    if (held.length <= HOLD_LIMIT) {
      this.held = held;
      return out;
    }
    const compact = compactHeld(held);
    this.held = compact.held;
    return out + compact.ran;
  }
}

// Finals of the bounded sequences without an intermediate, by character code.
const BOUNDED_FINALS = new Uint8Array(128);
for (const k of BOUNDS.keys()) if (k < 128) BOUNDED_FINALS[k] = 1;

// Where a CSI at text[i] ends when it is plain (parameters only, all in this text) and needs no
// cut: its first parameter is within every bound, or its final is none of the bounded ones.
// Else 0, and the character loop judges it. Most output (colours, cursor moves) ends here.
function plainEnd(text, i, smallest) {
  let j = i + 1;
  if (text.charCodeAt(i) === 0x1b) {
    if (text.charCodeAt(j) !== 0x5b) return 0;
    j++;
  }
  let count = 0;
  let c = text.charCodeAt(j);
  for (; isDigit(c); c = text.charCodeAt(++j)) count = Math.min(count * 10 + (c - 0x30), MAX_PARAM);
  while (isDigit(c) || c === 0x3a || c === 0x3b) c = text.charCodeAt(++j);
  if (!(c >= 0x40 && c <= 0x7e)) return 0;
  return count <= smallest || !BOUNDED_FINALS[c] ? j + 1 : 0;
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
