// Escape-heavy terminal output of four shapes, made for a screen of `cols` x `rows` cells, for
// the output benchmark (output-bench.js): what full-screen programs print, as opposed to `cat`
// of plain text. Every shape is deterministic (a seeded generator), ends with the attributes,
// scroll region and screen reset, and returns a Buffer of about `bytes` bytes.
//   colours: the whole screen redrawn over and over, every cell with its own 256-colour
//            foreground and background and its own mix of bold, italic and underline;
//   editor:  an editor's session on the alternate screen: syntax-coloured lines, scrolling by
//            scroll region (line feeds at its foot, reverse index at its head), cursor moves,
//            edits within a line, page redraws and a status line;
//   scroll:  full-screen scrolling of short coloured lines (a long `ls --color` listing);
//   sparse:  single cells written at scattered places, each with a cursor move and a colour.
'use strict';

const ESC = '\x1b';

// A small deterministic generator (mulberry32), so every run prints the same bytes.
function random(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const END = `${ESC}[0m${ESC}[r${ESC}[H${ESC}[2J`;

// Collects pieces until about `bytes` are made.
function collect(bytes, step) {
  const parts = [];
  let size = 0;
  while (size < bytes) {
    const text = step();
    parts.push(text);
    size += text.length;
  }
  parts.push(END);
  return Buffer.from(parts.join(''), 'latin1');
}

function colours(cols, rows, bytes) {
  const rnd = random(1);
  const letters = 'abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789';
  return collect(bytes, () => {
    const out = [`${ESC}[H`];
    for (let y = 0; y < rows; y++) {
      for (let x = 0; x < cols; x++) {
        const r = rnd();
        const attrs =
          (r < 0.5 ? '1;' : '') + (r * 4 - Math.floor(r * 4) < 0.5 ? '3;' : '') + (r * 16 - Math.floor(r * 16) < 0.5 ? '4;' : '');
        const fg = Math.floor(rnd() * 256);
        const bg = Math.floor(rnd() * 256);
        out.push(`${ESC}[0;${attrs}38;5;${fg};48;5;${bg}m${letters[(x + y) % letters.length]}`);
      }
    }
    out.push(`${ESC}[0m`);
    return out.join('');
  });
}

const WORDS = ['const', 'let', 'return', 'if', 'else', 'for', 'while', 'function', 'value', 'count', 'index', 'result', 'item', 'list'];
const KEYWORDS = new Set(['const', 'let', 'return', 'if', 'else', 'for', 'while', 'function']);

// One line of code with its colours, at most `width` cells wide.
// With `numbered`, the line's number in grey comes first, as an editor shows it.
function codeLine(rnd, n, width, numbered = true) {
  const indent = numbered ? ' '.repeat(2 * Math.floor(rnd() * 4)) : '';
  let text = numbered ? `${ESC}[38;5;242m${String(n).padStart(5)} ${ESC}[0m${indent}` : '';
  let cells = (numbered ? 6 : 0) + indent.length;
  for (;;) {
    const word = WORDS[Math.floor(rnd() * WORDS.length)];
    const literal = rnd() < 0.15 ? `'${word}-${n}'` : rnd() < 0.1 ? String(Math.floor(rnd() * 1000)) : null;
    const shown = literal || word;
    if (cells + shown.length + 1 > width) break;
    if (literal) text += `${ESC}[${literal.startsWith("'") ? 32 : 35}m${shown}${ESC}[0m `;
    else if (KEYWORDS.has(word)) text += `${ESC}[1;34m${word}${ESC}[0m `;
    else text += `${word} `;
    cells += shown.length + 1;
  }
  return `${text}${ESC}[K`;
}

function editor(cols, rows, bytes) {
  const rnd = random(2);
  const region = rows - 1;
  const width = cols - 1;
  let top = 1; // the file's line number at the screen's first row
  let cursor = [1, 7];
  const status = () =>
    `${ESC}[${rows};1H${ESC}[7m bench.js  line ${top + cursor[0] - 1}, col ${cursor[1]}  ${ESC}[0m${ESC}[K${ESC}[${cursor[0]};${cursor[1]}H`;
  const page = () => {
    let out = `${ESC}[H${ESC}[2J`;
    for (let y = 1; y <= region; y++) out += `${ESC}[${y};1H${codeLine(rnd, top + y - 1, width)}`;
    return out + status();
  };
  const steps = [
    // down by a few lines: line feeds at the foot of the scroll region, new lines drawn there
    () => {
      const k = 1 + Math.floor(rnd() * 3);
      let out = `${ESC}[1;${region}r${ESC}[${region};1H`;
      for (let i = 0; i < k; i++) out += `\n${ESC}[${region};1H${codeLine(rnd, top + region + i, width)}`;
      top += k;
      return `${out}${ESC}[r${status()}`;
    },
    // up by a few lines: reverse index at the head of the region
    () => {
      const k = Math.min(top - 1, 1 + Math.floor(rnd() * 3));
      let out = `${ESC}[1;${region}r${ESC}[1;1H`;
      for (let i = 0; i < k; i++) out += `${ESC}M${ESC}[1;1H${codeLine(rnd, top - 1 - i, width)}`;
      top -= k;
      return `${out}${ESC}[r${status()}`;
    },
    // a character typed into a line: the rest of the line drawn again
    () => {
      cursor = [1 + Math.floor(rnd() * region), 7 + Math.floor(rnd() * (width - 40))];
      return `${ESC}[${cursor[0]};${cursor[1]}H${ESC}[K${codeLine(rnd, 0, width - cursor[1], false)}${status()}`;
    },
    // the cursor moved by a word or a line
    () => {
      cursor = [1 + Math.floor(rnd() * region), 7 + Math.floor(rnd() * (width - 8))];
      return status();
    },
  ];
  let out = `${ESC}[?1049h${page()}`;
  const made = collect(bytes, () => {
    const text = out;
    out = rnd() < 0.02 ? ((top += region), page()) : steps[Math.floor(rnd() * steps.length)]();
    return text;
  });
  return Buffer.concat([made.subarray(0, made.length - END.length), Buffer.from(`${ESC}[?1049l${END}`, 'latin1')]);
}

function scroll(cols, rows, bytes) {
  const rnd = random(3);
  const kinds = ['01;34', '01;32', '0', '01;36', '0', '00;33'];
  let n = 0;
  return collect(bytes, () => {
    const lines = [];
    for (let i = 0; i < rows; i++) {
      n += 1;
      const kind = kinds[Math.floor(rnd() * kinds.length)];
      lines.push(`${ESC}[${kind}mfile-${n}${ESC}[0m\n`);
    }
    return lines.join('');
  });
}

function sparse(cols, rows, bytes) {
  const rnd = random(4);
  return collect(bytes, () => {
    const out = [];
    for (let i = 0; i < 64; i++) {
      const y = 1 + Math.floor(rnd() * rows);
      const x = 1 + Math.floor(rnd() * cols);
      out.push(`${ESC}[${y};${x}H${ESC}[3${Math.floor(rnd() * 8)}m${String.fromCharCode(33 + Math.floor(rnd() * 94))}`);
    }
    return out.join('');
  });
}

// The shapes with the sizes the benchmark prints (near those of the reports it answers).
const SHAPES = [
  { name: 'colours', make: colours, mb: 9.6, what: 'every cell redrawn, own 256-colour fg/bg, bold/italic/underline' },
  { name: 'editor', make: editor, mb: 10.7, what: "an editor's redraws: scroll regions, cursor moves, colours" },
  { name: 'scroll', make: scroll, mb: 6.3, what: 'full-screen scrolling of short coloured lines' },
  { name: 'sparse', make: sparse, mb: 8.6, what: 'sparse single cells, each with a cursor move and a colour' },
];

module.exports = { SHAPES };
