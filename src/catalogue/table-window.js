// Long list tables draw only the rows near the view. WebKit spends about a millisecond per row
// on style and layout (several on a busy machine), so a table of thousands of rows cannot be
// drawn whole within a keystroke. The body holds the rows around the scroll position and its
// padding stands in for the rows above and below, so the scroll bar and every row's place are
// those of the whole table. All rows have the body's one height (`--row-height` in the style
// sheet); a scroll moves the window, building the rows that enter it and dropping those that
// leave it. The view's height is bounded by the window's, which needs no layout to read.
// Rows drawn beyond each edge of the view.
const OVERSCAN = 12;
// A table of this many rows or fewer is drawn whole.
const WHOLE = 50;

// body -> { items, makeRow, start, end, top, rowHeight }; `top` is the scroll position the
// window was last placed for.
const views = new WeakMap();

function viewOf(body) {
  let view = views.get(body);
  if (!view) {
    const rowHeight = parseFloat(getComputedStyle(body).getPropertyValue('--row-height')) || 32;
    view = { items: [], makeRow: null, start: 0, end: 0, top: 0, rowHeight };
    views.set(body, view);
    body.closest('.list-table-wrap')?.addEventListener('scroll', () => follow(body, view), { passive: true });
  }
  return view;
}

const scrollTopOf = (body) => body.closest('.list-table-wrap')?.scrollTop ?? 0;

// The rows [start, end) to draw with the view's top at `top` px.
function windowAt(view, top) {
  const count = view.items.length;
  const visible = Math.ceil(window.innerHeight / view.rowHeight) + 1;
  const size = Math.max(WHOLE, visible + 2 * OVERSCAN);
  const first = Math.floor(Math.max(0, top) / view.rowHeight);
  const start = Math.max(0, Math.min(first - OVERSCAN, count - size));
  return [start, Math.min(count, start + size)];
}

function rows(view, from, to) {
  const part = document.createDocumentFragment();
  for (let i = from; i < to; i++) part.appendChild(view.makeRow(view.items[i]));
  return part;
}

function pad(body, view) {
  body.style.paddingTop = `${view.start * view.rowHeight}px`;
  body.style.paddingBottom = `${(view.items.length - view.end) * view.rowHeight}px`;
}

// Moves the window to the scroll position, keeping the rows it still covers.
function follow(body, view) {
  if (!view.makeRow) return;
  view.top = scrollTopOf(body);
  const [start, end] = windowAt(view, view.top);
  if (start === view.start && end === view.end) return;
  if (start >= view.end || end <= view.start) {
    body.replaceChildren(rows(view, start, end));
  } else {
    for (let i = view.start; i < start; i++) body.firstElementChild.remove();
    for (let i = end; i < view.end; i++) body.lastElementChild.remove();
    if (start < view.start) body.prepend(rows(view, start, view.start));
    if (end > view.end) body.append(rows(view, view.end, end));
  }
  view.start = start;
  view.end = end;
  pad(body, view);
}

// Replaces the body's rows with `items`, one row each from makeRow(item), in order. The new
// rows go in for the last known scroll position before the position is read: reading it lays
// the table out, and laying out the old rows first would be wasted.
export function showRows(body, items, makeRow) {
  const view = viewOf(body);
  view.items = items;
  view.makeRow = makeRow;
  [view.start, view.end] = windowAt(view, view.top);
  body.replaceChildren(rows(view, view.start, view.end));
  pad(body, view);
  follow(body, view);
}

// Replaces the body's rows with one row (a message across the table).
export const showOnly = (body, row) => showRows(body, [row], (r) => r);
