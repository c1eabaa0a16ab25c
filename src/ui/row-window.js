// Long lists draw only their rows in and near the view. WebKit spends from 0.1 to a few ms of
// style and layout per row, so a folder of 10,000 entries or a table of thousands of servers
// cannot be drawn whole within a keystroke. Every row of a list has the list's one height (the
// host's `--row-height` in the style sheet), so a row's place follows from its index: the host
// holds the rows around the scroll position and its padding stands in for the rows above and
// below, so that the scroll bar and every row's place are those of the whole list. A scroll or
// a change of the scroller's size moves the window, building the rows that enter it and
// dropping those that leave. rowRange is the arithmetic alone and loads without a window.

const AROUND = 12; // rows drawn beyond each edge of the view
const FALLBACK_ROW_HEIGHT = 32;

// The rows [start, end) to draw for a view `height` px high whose top lies `top` px below the
// first row's: those it touches, and `around` more beyond each edge; a list of at most `whole`
// rows is drawn whole. A view past the last row (the list got shorter under a scrolled view)
// draws the last rows.
export function rowRange({ count, rowHeight, top, height, around = AROUND, whole = 0 }) {
  if (!(count > 0) || !(rowHeight > 0)) return [0, 0];
  if (count <= whole) return [0, count];
  const visible = Math.ceil(Math.max(0, height) / rowHeight) + 1; // a row cut at each edge
  const first = Math.min(Math.floor(Math.max(0, top) / rowHeight), Math.max(0, count - visible));
  return [Math.max(0, first - around), Math.min(count, first + visible + around)];
}

// host -> { scroller, items, makeRow, start, end, top, rowHeight, around, stop }
const views = new WeakMap();

function viewOf(host, scroller, around, whole) {
  let view = views.get(host);
  if (view) return view;
  const rowHeight = parseFloat(getComputedStyle(host).getPropertyValue('--row-height')) || FALLBACK_ROW_HEIGHT;
  const stop = new AbortController();
  view = { scroller, items: [], makeRow: null, start: 0, end: 0, top: 0, rowHeight, around, whole, stop };
  views.set(host, view);
  scroller.addEventListener('scroll', () => follow(host, view), { passive: true, signal: stop.signal });
  const resized = new ResizeObserver(() => follow(host, view));
  resized.observe(scroller);
  stop.signal.addEventListener('abort', () => resized.disconnect());
  return view;
}

// The view's height is bounded by the window's, which needs no layout to read.
const rangeAt = (view, top) =>
  rowRange({
    count: view.items.length,
    rowHeight: view.rowHeight,
    top,
    height: window.innerHeight,
    around: view.around,
    whole: view.whole,
  });

function rows(view, from, to) {
  const part = document.createDocumentFragment();
  for (let i = from; i < to; i++) part.appendChild(view.makeRow(view.items[i], i));
  return part;
}

function pad(host, view) {
  host.style.paddingTop = `${view.start * view.rowHeight}px`;
  host.style.paddingBottom = `${(view.items.length - view.end) * view.rowHeight}px`;
}

// Moves the window to the scroll position, keeping the rows it still covers.
function follow(host, view) {
  if (!view.makeRow || !host.isConnected) return;
  const scroller = view.scroller;
  const scrolled = scroller.scrollTop;
  view.top = scroller.getBoundingClientRect().top + scroller.clientTop - host.getBoundingClientRect().top;
  const [start, end] = rangeAt(view, view.top);
  if (start === view.start && end === view.end) return;
  if (start >= view.end || end <= view.start) {
    host.replaceChildren(rows(view, start, end));
  } else {
    for (let i = view.start; i < start; i++) host.firstElementChild.remove();
    for (let i = end; i < view.end; i++) host.lastElementChild.remove();
    if (start < view.start) host.prepend(rows(view, start, view.start));
    if (end > view.end) host.append(rows(view, view.end, end));
  }
  view.start = start;
  view.end = end;
  pad(host, view);
  // WebKit moves the view by the height of the rows taken out above it, though the padding
  // makes up for them: at the end of a long list that left an empty view.
  if (scroller.scrollTop !== scrolled) scroller.scrollTop = scrolled;
}

// Shows `items` in `host`, one row each from makeRow(item, index), in the element `scroller`
// that scrolls them. The new rows go in for the last known scroll position before the position
// is read: reading it lays the list out, and laying out the old rows first would be wasted.
// `atTop` starts the list scrolled to its top (a new folder); `around` draws more rows beyond
// the view, and a list of at most `whole` rows is drawn whole.
export function showRows(host, { scroller, items, makeRow, atTop = false, around = AROUND, whole = 0 }) {
  const view = viewOf(host, scroller, around, whole);
  view.items = items;
  view.makeRow = makeRow;
  if (atTop) {
    view.top = 0;
    scroller.scrollTop = 0;
  }
  [view.start, view.end] = rangeAt(view, view.top);
  host.replaceChildren(rows(view, view.start, view.end));
  pad(host, view);
  follow(host, view);
}

// Forgets the host's rows and stops following its scroller (the list shows something else).
export function forgetRows(host) {
  const view = host && views.get(host);
  if (!view) return;
  view.stop.abort();
  views.delete(host);
}

// Every item the host shows, drawn or not.
export const rowItems = (host) => views.get(host)?.items ?? [];

// The indices of the rows whose places touch the band from `top` to `bottom` (viewport
// coordinates; edges meeting count), drawn or not.
export function rowIndicesBetween(host, top, bottom) {
  const view = views.get(host);
  if (!view || !view.items.length) return [];
  const first = host.getBoundingClientRect().top; // where row 0 begins
  const out = [];
  for (let i = Math.max(0, Math.ceil((top - first) / view.rowHeight) - 1); i < view.items.length; i++) {
    const rowTop = first + i * view.rowHeight;
    if (rowTop > bottom) break;
    if (rowTop + view.rowHeight >= top) out.push(i);
  }
  return out;
}
