// What a shown terminal's emulator is handed and when it draws, under node: the queue of text
// waiting for the emulator (pieces that join what arrived meanwhile, never cut a surrogate pair
// and owe exactly the received code units), the piece size from the parse rate, and the frame
// pacer on a clock of the test's own. The window tests keep the road through the real emulator.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { PieceQueue, pieceSize, nextRate, PIECE_MS, MIN_PIECE, MAX_PIECE, FIRST_PIECE } from '../../src/terminal/output-pieces.js';
import { FramePacer, FRAME_SHARE, QUIET_MS } from '../../src/terminal/frame-pacing.js';

// Pushes [text, owed] pairs and takes pieces of the given sizes until the queue is empty.
function run(pushes, sizes) {
  const queue = new PieceQueue();
  for (const [text, owed] of pushes) queue.push(text, owed);
  const pieces = [];
  for (let i = 0; !queue.empty; i++) pieces.push(queue.take(sizes[Math.min(i, sizes.length - 1)]));
  return pieces.map((p) => [p.text, p.owed]);
}

test('pieces join the queued texts, split them at the size and owe what each text owes', () => {
  const cases = [
    [
      'texts that fit join one piece',
      [
        ['abc', 3],
        ['def', 3],
      ],
      [10],
      [['abcdef', 6]],
    ],
    [
      'a text longer than a piece is split',
      [['abcdefgh', 8]],
      [3],
      [
        ['abc', 3],
        ['def', 3],
        ['gh', 2],
      ],
    ],
    [
      'a piece takes the end of one text and the start of the next',
      [
        ['abc', 3],
        ['defg', 4],
      ],
      [5],
      [
        ['abcde', 5],
        ['fg', 2],
      ],
    ],
    [
      'held text owes nothing',
      [['abcd', 0]],
      [2],
      [
        ['ab', 0],
        ['cd', 0],
      ],
    ],
    [
      'a shortened text owes the rest with its last piece',
      [['ab', 5]],
      [1],
      [
        ['a', 1],
        ['b', 4],
      ],
    ],
    [
      'a text shortened to nothing still owes',
      [
        ['', 4],
        ['xy', 2],
      ],
      [8],
      [['xy', 6]],
    ],
    [
      'a piece never ends after the first half of a pair',
      [['a\u{1F600}b', 4]],
      [2, 1, 1],
      [
        ['a', 1],
        ['\u{1F600}', 2],
        ['b', 1],
      ],
    ],
    [
      'a pair at the very start of a one-unit piece goes whole',
      [['\u{1F600}\u{1F600}', 4]],
      [1],
      [
        ['\u{1F600}', 2],
        ['\u{1F600}', 2],
      ],
    ],
  ];
  for (const [what, pushes, sizes, want] of cases) assert.deepEqual(run(pushes, sizes), want, what);
});

test('whatever the sizes, the pieces give back every text in order and owe exactly what was received', () => {
  let seed = 7;
  const rnd = (n) => {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    return seed % n;
  };
  const alphabet = ['a', 'b', '\x1b', '\u00e9', '\u{1F600}', '\u{10348}'];
  for (let round = 0; round < 200; round++) {
    const pushes = [];
    for (let i = rnd(6); i >= 0; i--) {
      let text = '';
      for (let j = rnd(40); j > 0; j--) text += alphabet[rnd(alphabet.length)];
      pushes.push([text, [0, text.length, text.length + rnd(5)][rnd(3)]]);
    }
    const sizes = Array.from({ length: 8 }, () => 1 + rnd(12));
    const pieces = run(pushes, sizes);
    assert.equal(pieces.map(([t]) => t).join(''), pushes.map(([t]) => t).join(''), 'the text, in order');
    assert.equal(
      pieces.reduce((sum, [, owed]) => sum + owed, 0),
      pushes.reduce((sum, [, owed]) => sum + owed, 0),
      'what the pieces owe',
    );
    for (const [text] of pieces) {
      assert.ok(!/[\ud800-\udbff]$/.test(text) && !/^[\udc00-\udfff]/.test(text), `a pair cut: ${JSON.stringify(text)}`);
    }
  }
});

test('a piece is what the parse rate gets through in PIECE_MS, within its bounds; one slow piece does not halve the rate', () => {
  assert.equal(pieceSize(0), FIRST_PIECE);
  assert.equal(pieceSize(10000), 10000 * PIECE_MS);
  assert.equal(pieceSize(1), MIN_PIECE);
  assert.equal(pieceSize(1e9), MAX_PIECE);
  assert.equal(nextRate(0, 60000, 10), 6000, 'the first timed piece sets the rate');
  assert.equal(nextRate(6000, 60000, 20), 4500, 'then the mean of the last rate and the new one');
  assert.equal(nextRate(6000, 100, 50), 6000, 'a piece too small to time leaves it');
});

// A pacer on the test's clock: what it draws, and its timers run as the clock moves on.
function pacer() {
  const clock = { now: 0, timers: [], drawn: [] };
  const p = new FramePacer({
    draw: (start, end, redrawOnly) => clock.drawn.push([clock.now, start, end, redrawOnly]),
    now: () => clock.now,
    setTimer: (fn, ms) => clock.timers.push({ fn, due: clock.now + ms }) - 1,
    clearTimer: (id) => {
      clock.timers[id] = null;
    },
  });
  clock.wait = (ms) => {
    const end = clock.now + ms;
    for (;;) {
      const next = clock.timers.map((t, i) => [t, i]).filter(([t]) => t && t.due <= end);
      if (!next.length) break;
      next.sort((a, b) => a[0].due - b[0].due);
      const [t, i] = next[0];
      clock.timers[i] = null;
      clock.now = Math.max(clock.now, t.due);
      t.fn();
    }
    clock.now = end;
  };
  // A frame drawn now that cost `cost` ms.
  clock.frame = (cost) => {
    p.frameStarted();
    clock.now += cost;
    p.drawn(cost);
  };
  return { p, clock };
}

test('while output streams, a frame follows the one before once FRAME_SHARE of the time since went to drawing', () => {
  const { p, clock } = pacer();
  p.request(0, 5);
  assert.deepEqual(clock.drawn, [[0, 0, 5, false]], 'nothing streams: drawn at once');
  p.outputBusy();
  clock.frame(100);
  const gap = (100 * (1 - FRAME_SHARE)) / FRAME_SHARE;
  p.request(3, 4, true);
  p.request(1, 2, true);
  clock.wait(gap - 1);
  assert.equal(clock.drawn.length, 1, 'held back while streaming');
  clock.wait(1);
  assert.deepEqual(clock.drawn[1], [100 + gap, 1, 4, true], 'then one frame of every row asked for');
});

test('rows asked for while a frame is drawn wait for its cost, and are drawn at once when it was cheap', () => {
  const { p, clock } = pacer();
  p.outputBusy();
  p.frameStarted();
  clock.now += 1;
  p.request(0, 0);
  assert.equal(clock.drawn.length, 0, 'not while the frame is being drawn');
  p.drawn(0);
  assert.deepEqual(clock.drawn, [[1, 0, 0, false]], 'a frame that cost nothing lets the next one go');
});

test('once the output pauses for QUIET_MS, or as long as the last frame took, what was held back is drawn', () => {
  const { p, clock } = pacer();
  p.outputBusy();
  clock.frame(QUIET_MS / 2); // the next frame would be due at 2.5 QUIET_MS
  p.request(0, 9);
  p.outputIdle();
  clock.wait(QUIET_MS - 1);
  p.outputBusy();
  p.outputIdle();
  clock.wait(QUIET_MS - 1);
  assert.equal(clock.drawn.length, 0, 'output came again before the pause was long enough');
  clock.wait(1);
  assert.deepEqual(clock.drawn, [[QUIET_MS / 2 + 2 * QUIET_MS - 1, 0, 9, false]]);
  p.request(2, 2);
  assert.equal(clock.drawn.length, 2, 'after the pause a change is drawn at once');

  p.outputBusy();
  clock.frame(1000);
  p.request(0, 0);
  p.outputIdle();
  clock.wait(999);
  assert.equal(clock.drawn.length, 2, 'a pause shorter than the last frame');
  clock.wait(1);
  assert.equal(clock.drawn.length, 3);
});

test('a disposed pacer leaves no timer armed and draws nothing more', () => {
  const { p, clock } = pacer();
  p.outputBusy();
  clock.frame(50);
  p.request(0, 1);
  p.outputIdle();
  p.dispose();
  assert.deepEqual(clock.timers.filter(Boolean), [], 'a timer left would run into a closed terminal');
  clock.wait(10000);
  assert.deepEqual(clock.drawn, []);
});
