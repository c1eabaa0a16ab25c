// A pane's rows, of which only those in and near the view are in the document: a folder of
// 10,000 entries would otherwise cost WebKit seconds of layout (about 0.1 ms per text box). Two
// spacers stand for the rows above and below; every row is ROW_HEIGHT px high, so a row's place
// follows from its index. Rows keep their entry (`_entry`) and index (`_index`).
import { el } from '../base/dom.js';

export const ROW_HEIGHT = 24;
const AROUND = 40; // rows built beyond each edge of the view
const UNLAID_VIEW = 800; // the view's height assumed while the list is not displayed

// Shows `entries` below `header` in the scrolling `list`; `buildRow(entry, index)` makes a row.
export function showRows(list, header, entries, buildRow) {
  const view = {
    entries,
    buildRow,
    header,
    first: 0,
    last: 0,
    above: el('div', 'sftp-rows-pad'),
    below: el('div', 'sftp-rows-pad'),
  };
  list._rows = view;
  list.replaceChildren(header, view.above, view.below);
  renderSlice(list);
  if (list._rowsWired) return;
  list._rowsWired = true;
  let pending = false;
  const later = () => {
    if (pending) return;
    pending = true;
    requestAnimationFrame(() => {
      pending = false;
      if (list._rows) renderSlice(list);
    });
  };
  list.addEventListener('scroll', later);
  new ResizeObserver(later).observe(list);
}

// Forgets the rows (the list shows a message instead).
export function dropRows(list) {
  list._rows = null;
}

export const rowEntries = (list) => (list._rows ? list._rows.entries : []);

function renderSlice(list) {
  const v = list._rows;
  const n = v.entries.length;
  const scrolled = Math.max(0, list.scrollTop - v.header.offsetHeight);
  const height = list.clientHeight || UNLAID_VIEW;
  const first = Math.max(0, Math.floor(scrolled / ROW_HEIGHT) - AROUND);
  const last = Math.min(n, Math.ceil((scrolled + height) / ROW_HEIGHT) + AROUND);
  if (v.rendered && first === v.first && last === v.last) return;
  const top = list.scrollTop;
  while (v.above.nextSibling !== v.below) v.above.nextSibling.remove();
  const fragment = document.createDocumentFragment();
  for (let i = first; i < last; i++) fragment.appendChild(v.buildRow(v.entries[i], i));
  v.below.before(fragment);
  v.above.style.height = `${first * ROW_HEIGHT}px`;
  v.below.style.height = `${(n - last) * ROW_HEIGHT}px`;
  Object.assign(v, { first, last, rendered: true });
  // WebKit moves the view by the height of the rows taken out above it, though the spacer
  // makes up for them: at the end of a long list that left an empty view.
  if (list.scrollTop !== top) list.scrollTop = top;
}

// The indices of the rows whose place touches the rectangle (viewport coordinates; edges
// meeting count), rendered or not.
export function rowIndicesTouching(list, box) {
  const v = list._rows;
  if (!v || !v.entries.length) return [];
  const across = v.header.getBoundingClientRect();
  if (box.right < across.left || box.left > across.right) return [];
  const top = v.above.getBoundingClientRect().top; // where row 0 begins
  const from = Math.max(0, Math.ceil((box.top - top) / ROW_HEIGHT) - 1);
  const out = [];
  for (let i = from; i < v.entries.length; i++) {
    const rowTop = top + i * ROW_HEIGHT;
    if (rowTop > box.bottom) break;
    if (rowTop + ROW_HEIGHT >= box.top) out.push(i);
  }
  return out;
}

// The rendered rows, in list order.
export const renderedRows = (list) => [...list.querySelectorAll('.sftp-file-row')];
