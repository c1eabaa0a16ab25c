// The file browser's writes of status lines and progress, on a clock and frames of the test's
// own: the newest value of each element once a frame at most, no closer than the module's gap,
// kept texts shown in turn, and a hidden page served by its timer.
import { test } from 'node:test';
import assert from 'node:assert/strict';

let now = 0;
let frames = [];
let timers = [];
Object.defineProperty(globalThis, 'performance', { value: { now: () => now }, configurable: true });
globalThis.requestAnimationFrame = (cb) => frames.push(cb);
globalThis.cancelAnimationFrame = (id) => {
  frames[id - 1] = null;
};
globalThis.setTimeout = (cb, ms) => timers.push({ cb, due: now + ms });
globalThis.clearTimeout = (id) => {
  if (id) timers[id - 1] = null;
};
globalThis.document = { hidden: false, addEventListener() {} };

const { writeText, writeWidth, writeClass } = await import('../../src/sftp/frame-writes.js');

// Runs the frame callbacks asked for so far: one painted frame.
function paint() {
  const due = frames;
  frames = [];
  for (const cb of due) if (cb) cb(now);
}
// Moves the clock on, running the timers that come due.
function wait(ms) {
  now += ms;
  const due = timers.filter((t) => t && t.due <= now);
  timers = timers.map((t) => (t && t.due <= now ? null : t));
  for (const t of due) t.cb();
}
const framesAsked = () => frames.filter(Boolean).length;

function element() {
  const el = { texts: [], classes: new Set(), style: { width: '' } };
  Object.defineProperty(el, 'textContent', {
    get: () => el.texts.at(-1) ?? '',
    set: (v) => {
      el.texts.push(v);
    },
  });
  el.classList = { toggle: (name, on) => (on ? el.classes.add(name) : el.classes.delete(name)) };
  return el;
}

// Lets the gap after the writes of the test before pass, with nothing left to paint.
function quiet() {
  wait(1000);
  paint();
}

test('many writes before a frame: the newest of each element, written once', () => {
  quiet();
  const status = element();
  const bar = element();
  for (let i = 1; i <= 50; i++) {
    writeText(status, `업로드 중... (${i}/50)  f${i}`);
    writeWidth(bar, `${i}%`);
  }
  writeClass(bar, 'running', true);
  writeClass(bar, 'running', false);
  writeClass(bar, 'hidden', true);
  assert.deepEqual(status.texts, [], 'nothing before the frame');
  paint();
  assert.deepEqual(status.texts, ['업로드 중... (50/50)  f50']);
  assert.equal(bar.style.width, '50%');
  assert.deepEqual([...bar.classes], ['hidden']);
});

test('after a write, the next waits for the gap, then for a frame', () => {
  quiet();
  const status = element();
  writeText(status, 'a');
  paint();
  writeText(status, 'b');
  assert.equal(framesAsked(), 0, 'no frame asked for within the gap');
  paint();
  wait(100);
  paint();
  assert.deepEqual(status.texts, ['a'], 'not within the gap');
  wait(200);
  assert.equal(framesAsked(), 1);
  writeText(status, 'c');
  paint();
  assert.deepEqual(status.texts, ['a', 'c']);
});

test('a kept text shows at the next frame, also within the gap', () => {
  quiet();
  const status = element();
  writeText(status, '업로드 중... (1/1)  a');
  paint();
  wait(10);
  writeText(status, '1개 항목 업로드 완료', true);
  assert.equal(framesAsked(), 1);
  paint();
  assert.deepEqual(status.texts, ['업로드 중... (1/1)  a', '1개 항목 업로드 완료']);
});

test('a kept text is shown in its own turn before what follows it', () => {
  quiet();
  const status = element();
  writeText(status, '업로드 중... (3/3)  c');
  writeText(status, '5개 항목 업로드 완료', true);
  writeText(status, '/srv  (2개 항목)');
  writeText(status, '/srv  (3개 항목)');
  paint();
  assert.deepEqual(status.texts, ['5개 항목 업로드 완료']);
  quiet();
  assert.deepEqual(status.texts, ['5개 항목 업로드 완료', '/srv  (3개 항목)']);
  writeText(status, 'x', true);
  writeText(status, 'y', true);
  quiet();
  quiet();
  assert.deepEqual(status.texts.slice(2), ['x', 'y'], 'kept texts in their order');
});

test('a hidden page gets its writes by its timer, without frames', () => {
  quiet();
  globalThis.document.hidden = true;
  try {
    const status = element();
    writeText(status, 'a');
    wait(0);
    assert.deepEqual(status.texts, ['a']);
    writeText(status, 'b');
    wait(300);
    assert.deepEqual(status.texts, ['a', 'b']);
    assert.equal(framesAsked(), 0);
  } finally {
    globalThis.document.hidden = false;
  }
});
