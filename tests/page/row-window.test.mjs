// The row arithmetic of long lists (the file panes, the server and service tables): which rows
// are drawn for a scroll position.
import { test } from 'node:test';
import assert from 'node:assert/strict';

const { rowRange } = await import('../../src/ui/row-window.js');

test('rowRange', () => {
  const rows = [
    // [count, rowHeight, top, height, around, whole], [start, end)
    [
      [0, 24, 0, 800, 40],
      [0, 0],
    ],
    [
      [5000, 0, 0, 800, 40],
      [0, 0],
    ],
    [
      [3, 24, 0, 800, 40],
      [0, 3],
    ],
    [
      [5000, 24, 0, 800, 40],
      [0, 75],
    ],
    [
      [5000, 24, -50, 800, 40],
      [0, 75],
    ],
    [
      [5000, 24, 2400, 800, 40],
      [60, 175],
    ],
    [
      [5000, 24, 2410, 800, 40],
      [60, 175],
    ],
    // At the end of the list the last rows fill the view.
    [
      [5000, 24, 5000 * 24 - 800, 800, 40],
      [4925, 5000],
    ],
    // A view left past the end of a list that got shorter draws its last rows.
    [
      [10, 24, 100000, 800, 40],
      [0, 10],
    ],
    [
      [400, 32, 100000, 800, 12],
      [362, 400],
    ],
    [
      [400, 32, 6400, 800, 12],
      [188, 238],
    ],
    [
      [400, 32, 6400, 0, 2],
      [198, 203],
    ],
    // A short list is drawn whole; a longer one as any other.
    [
      [41, 48, 0, 800, 12, 50],
      [0, 41],
    ],
    [
      [50, 48, 1000, 800, 12, 50],
      [0, 50],
    ],
    [
      [51, 48, 0, 800, 12, 50],
      [0, 30],
    ],
  ];
  for (const [[count, rowHeight, top, height, around, whole], want] of rows) {
    assert.deepEqual(rowRange({ count, rowHeight, top, height, around, whole }), want, JSON.stringify({ count, top, height, whole }));
  }
});

test('rowRange draws every row the view touches, within the list', () => {
  for (const [count, rowHeight, height, around] of [
    [5000, 24, 800, 40],
    [400, 32, 777, 12],
    [7, 48, 800, 0],
    [1, 32, 10, 0],
  ]) {
    for (let top = -rowHeight; top <= count * rowHeight + rowHeight; top += 7) {
      const [start, end] = rowRange({ count, rowHeight, top, height, around });
      assert.ok(start >= 0 && start <= end && end <= count, `${count} rows at ${top}: [${start}, ${end})`);
      const view = Math.min(Math.max(0, top), Math.max(0, count * rowHeight - height));
      const first = Math.floor(view / rowHeight);
      const last = Math.min(count, Math.ceil((view + height) / rowHeight));
      assert.ok(start <= first && end >= last, `${count} rows at ${top}: [${start}, ${end}) misses [${first}, ${last})`);
    }
  }
});
