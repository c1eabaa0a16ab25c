// The count bound of terminal output, checked against the page's own emulator (xterm.js runs
// under node without a window): a count past the bound is cut, the screen afterwards is the one
// the full count gives, and every other character reaches the emulator as it came, however the
// text is cut into writes.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';

const { Terminal } = createRequire(import.meta.url)('../../node_modules/@xterm/xterm/lib/xterm.js');
const { CountBound } = await import('../../src/terminal/count-bound.js');

const SCREEN = { cols: 20, rows: 6, scrollback: 30 };
const FILL = SCREEN.cols * (SCREEN.rows + SCREEN.scrollback); // a repeat's bound: 720 cells
const BIG = 2147483647;

// Text through one bound, cut into the given pieces.
function bounded(pieces, screen = SCREEN) {
  const bound = new CountBound();
  return pieces.map((piece) => bound.filter(piece, screen)).join('');
}

// Every way of cutting `text` in two, and one character at a time.
function cuts(text) {
  const out = [[...text]];
  for (let at = 0; at <= text.length; at++) out.push([text.slice(0, at), text.slice(at)]);
  return out;
}

// The emulator's buffer (every line, with the cursor) after `text`, and the parameters of every
// CSI q it dispatched (a sequence nobody handles, so the test can look at its parameters).
function screenAfter(text, screen = SCREEN) {
  const term = new Terminal({ cols: screen.cols, rows: screen.rows, scrollback: screen.scrollback, allowProposedApi: true });
  const seen = [];
  term.parser.registerCsiHandler({ final: 'q' }, (params) => {
    seen.push(JSON.stringify(params));
    return true;
  });
  return new Promise((resolve) => {
    term.write(text, () => {
      const b = term.buffer.active;
      const lines = [];
      for (let y = 0; y < b.length; y++) lines.push(b.getLine(y).translateToString(true));
      resolve({ lines, cursor: [b.cursorX, b.cursorY, b.baseY], seen });
      term.dispose();
    });
  });
}

// A screen and scrollback full of numbered lines with the cursor inside them, a scroll region
// and tab stops as the emulator starts with.
const BEFORE = Array.from({ length: 50 }, (_, i) => `line ${i} abcdefghijk`).join('\r\n') + '\x1b[3;8H';

// The sequences whose work grows with their count: [name, text with the count N]. A count of
// 5000 is past every bound on SCREEN and still quick for the emulator uncut.
const GROWING = [
  ['scroll up', '\x1b[NS'],
  ['scroll down', '\x1b[NT'],
  ['insert lines', '\x1b[NL'],
  ['delete lines', '\x1b[NM'],
  ['scroll up in a region', '\x1b[2;4r\x1b[3;1H\x1b[NS'],
  ['delete lines in a region', '\x1b[2;5r\x1b[3;1H\x1b[NM'],
  ['forward tabs', '\x1b[NIx'],
  ['backward tabs', '\x1b[NZx'],
  ['insert characters', '\x1b[N@'],
  ['delete characters', '\x1b[NP'],
  ['erase characters', '\x1b[NX'],
  ['scroll left', '\x1b[N @'],
  ['scroll right', '\x1b[N A'],
  ['insert columns', "\x1b[N'}"],
  ['delete columns', "\x1b[N'~"],
  ['repeat', 'x\x1b[Nb'],
  ['repeat a wide character', '界\x1b[Nb'],
  ['C1 CSI', '\x9bNS'],
  ['ESC and [ apart, a control between', '\x1b\n[NM'],
  ['a control among the digits', '\x1b[N\r0L'],
  ['sub-parameters on the count', '\x1b[N:2:3S'],
  ['more parameters after the count', '\x1b[N;7;1;2;3;4;5;6;7;8;9;10T'],
];

const withCount = (text, n) => text.replace('N', String(n));

test('a count past the bound leaves the screen the full count gives', async () => {
  for (const [name, seq] of GROWING) {
    const full = await screenAfter(BEFORE + withCount(seq, 5000));
    const text = bounded([BEFORE + withCount(seq, 5000)]);
    assert.notEqual(text, BEFORE + withCount(seq, 5000), `${name}: the count is cut`);
    assert.deepEqual(await screenAfter(text), full, name);
  }
});

test('the largest count the emulator stores is cut the same way, one write or split anywhere', async () => {
  for (const [name, seq] of GROWING) {
    const text = BEFORE + withCount(seq, BIG);
    const whole = bounded([text]);
    assert.ok(whole.length < text.length, `${name}: cut`);
    for (const pieces of cuts(withCount(seq, BIG)))
      assert.equal(bounded([BEFORE, ...pieces]), whole, `${name} in ${JSON.stringify(pieces)}`);
  }
});

test("a repeat cut past the bound keeps the cursor's place in the line", async () => {
  // The full count cannot be run; a count short of it by whole lines of the character gives the
  // same screen (once screen and scrollback are full), which the cut count must give too.
  for (const cols of [20, 21]) {
    const screen = { ...SCREEN, cols };
    const fill = cols * (screen.rows + screen.scrollback);
    for (const [char, perLine] of [
      ['x', cols],
      ['界', Math.floor(cols / 2)],
    ]) {
      for (let n = BIG - 9; n <= BIG; n++) {
        const text = bounded([`${char}\x1b[${n}b`], screen);
        const cut = Number(/\[(\d+)b/.exec(text)[1]);
        assert.ok(cut < fill + cols * cols, `${char}, ${cols} columns: ${n} cut to ${cut}`);
        const shorter = fill + ((n - fill) % perLine) + 3 * perLine;
        const what = `${char}, ${cols} columns, ${n}`;
        assert.deepEqual(await screenAfter(`${text}END`, screen), await screenAfter(`${char}\x1b[${shorter}bEND`, screen), what);
      }
    }
  }
});

test('bounds at the screen size', () => {
  const rows = [
    // [text, what the emulator is given]
    ['\x1b[6S', '\x1b[6S'],
    ['\x1b[7S', '\x1b[6S'],
    ['\x1b[6L', '\x1b[6L'],
    ['\x1b[7L', '\x1b[6L'],
    ['\x1b[20P', '\x1b[20P'],
    ['\x1b[21P', '\x1b[20P'],
    ['\x1b[21 @', '\x1b[20 @'],
    ["\x1b[21'~", "\x1b[20'~"],
    ['\x1b[21I', '\x1b[20I'],
    [`x\x1b[${FILL}b`, `x\x1b[${FILL}b`],
    [`x\x1b[${FILL + 19}b`, `x\x1b[${FILL + 19}b`],
    [`x\x1b[${FILL + 20}b`, `x\x1b[${FILL}b`],
    [`x\x1b[${FILL + 45}b`, `x\x1b[${FILL + 5}b`],
    ['\x1b[000000099999999S', '\x1b[6S'],
    ['\x1b[99999999;5H', '\x1b[99999999;5H'],
    ['\x1b[99\r99S', '\x1b[6\rS'], // a control among the digits stays, the digits go
  ];
  for (const [text, given] of rows) assert.equal(bounded([text]), given, JSON.stringify(text));
  // Another screen, another bound.
  assert.equal(bounded(['\x1b[99S'], { cols: 120, rows: 40, scrollback: 1000 }), '\x1b[40S');
});

test('text that needs no cut reaches the emulator as it came, however it is split', () => {
  const texts = [
    'plain text, digits 99999 and letters SLMTb',
    '\x1b[1;31mred\x1b[0m \x1b[38;2;255;100;0mtrue colour\x1b[m \x1b[38:5:208mindexed',
    '\x1b[100;30mbright\x1b[0m', // a first parameter past the bound, but no count
    '\x1b[5S\x1b[3T\x1b[2L\x1b[4M\x1b[6P\x1b[2b', // counts within the bounds
    '\x1b[99999;99999H\x1b[99999A\x1b[99999d', // cursor moves stop at the edge themselves
    '\x1b[?99999S\x1b[>99999T\x1b[99999$p\x1b[99999 q\x1b[99999!p', // other sequences, same finals
    '\x1b[99999  @\x1b[99999 $@\x1b[99999" @', // two intermediates are another sequence
    '\x1b[99999<S\x1b[99999 5S', // ignored by the emulator: dispatched nowhere
    '\x1b[99999\x18S\x1b[99999\x1aS\x1b[99999\x85S', // aborted before the final
    '\x1b[99999é', // ended by a character outside ASCII
    '\x1b]0;title \x1b[ 99999S\x07', // inside a title: an ESC there starts a sequence, but not this one
    '\x1b(0\x1b)B\x1b#8\x1bc', // escape sequences
    'emoji \u{1f600} and CJK 界 \x1b[2;4r',
    '\x1b[', // unfinished at the end: held, released by the next sequence
  ];
  for (const text of texts) {
    for (const pieces of cuts(text)) {
      const out = bounded([...pieces, '\x1b[m']);
      assert.equal(out, `${text}\x1b[m`, `${JSON.stringify(text)} in ${JSON.stringify(pieces)}`);
    }
  }
});

test('an unfinished sequence is held until it is judged, and only that', () => {
  const bound = new CountBound();
  assert.equal(bound.filter('text \x1b[99', SCREEN), 'text \x1b[');
  assert.equal(bound.filter('999', SCREEN), '');
  assert.equal(bound.filter('99S after', SCREEN), '6S after');
  assert.equal(bound.filter('\x1b[12', SCREEN), '\x1b[');
  assert.equal(bound.filter('3;4H', SCREEN), '123;4H');
  assert.equal(bound.filter('\x1b[4', SCREEN), '\x1b[');
  assert.equal(bound.filter(';', SCREEN), '4;'); // a first parameter within every bound
  assert.equal(bound.filter('\x1b[99999 ', SCREEN), '\x1b[');
  assert.equal(bound.filter('!', SCREEN), '99999 !'); // no bounded sequence has two intermediates
});

test('a sequence too long to hold is kept in a form the emulator reads the same', async () => {
  const texts = [
    `\x1b[${'0'.repeat(9000)}7;1q`,
    `\x1b[${'0'.repeat(9000)}99999S`,
    `\x1b[99999\n${'0'.repeat(9000)}\r;${'12;'.repeat(40)}5q`, // past 32 parameters
    `\x1b[99999${':1'.repeat(40)};${':'.repeat(3000)};;2:${'0'.repeat(5000)}3q`, // past 32 sub-parameters
    `\x1b[99999:${'0'.repeat(6000)}`, // unfinished
    `\x1b[99999;${'0'.repeat(6000)}`,
    `\x1b[99999 ${'\x7f'.repeat(6000)}`,
    `\x1b[99999:::4:${'0'.repeat(6000)}5q`, // empty sub-parameters are not 0
    `\x1b[99999${' '.repeat(6000)}`, // endless intermediates
  ];
  for (const text of texts) {
    for (const end of ['5q', 'x', 'S', 'A']) {
      const raw = await screenAfter(BEFORE + text + end);
      for (const size of [1, 1000]) {
        const pieces = [];
        for (let at = 0; at < text.length; at += size) pieces.push(text.slice(at, at + size));
        const out = bounded([BEFORE, ...pieces, end]);
        assert.deepEqual(await screenAfter(out), raw, `${JSON.stringify(text.slice(0, 40))}... in pieces of ${size}, then ${end}`);
      }
    }
  }
});

test('an endless sequence never makes the held text grow', () => {
  for (const [start, piece] of [
    ['\x1b[9', '0'.repeat(1000)], // a first parameter of endless digits
    ['\x1b[99999', ';1'.repeat(500)], // endless parameters
    ['\x1b[99999', ':1'.repeat(500)], // endless sub-parameters
    ['\x1b[99999;', '0'.repeat(1000)],
  ]) {
    const bound = new CountBound();
    let given = bound.filter(start, SCREEN).length;
    for (let i = 0; i < 2000; i++) given += bound.filter(piece, SCREEN).length;
    given += bound.filter('H', SCREEN).length;
    assert.ok(given < 400, `characters given for ${JSON.stringify(start)} and 2,000 x ${JSON.stringify(piece.slice(0, 4))}...: ${given}`);
  }
});

test('a stream of repeats is handed over a screenful of repeated cells at a time, nothing lost', async () => {
  // Each repeat at its bound prints screen and scrollback whole; a piece ends after the repeat
  // that takes it past a screenful of cells, and what is left goes on in the next call.
  const budget = SCREEN.cols * SCREEN.rows;
  const stream = Array.from({ length: 40 }, (_, k) => `${'ab'[k % 2]}\x1b[${BIG}b${k % 3 ? '\x1b[31m' : ''}`).join('') + 'END';
  const bound = new CountBound();
  const calls = [];
  let left = stream;
  while (left) {
    calls.push(bound.filter(left, SCREEN, budget));
    left = bound.rest;
    assert.ok(calls.length <= stream.length, 'the stream ends');
  }
  for (const [k, text] of calls.entries()) {
    const cells = [...text.matchAll(/\[(\d+)b/g)].reduce((sum, m) => sum + Number(m[1]), 0);
    assert.ok(cells <= budget + FILL + SCREEN.cols * SCREEN.cols, `call ${k} prints ${cells} repeated cells`);
  }
  assert.equal(calls.length, 41, 'a call for each repeat past the budget and one for the text after the last');
  assert.equal(calls.join(''), bounded([stream]), 'the pieces together are the text the bound gives whole');
  // Repeats within the budget, and text without repeats, go in one call.
  const small = `x\x1b[${SCREEN.cols + 1}b`.repeat(3) + 'plain';
  assert.equal(new CountBound().filter(small, SCREEN, budget), small);
  assert.deepEqual(await screenAfter(calls.join('')), await screenAfter(bounded([stream])));
});
