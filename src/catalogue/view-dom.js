// Small DOM pieces the catalogue's views share: elements holding catalogue text (always as text,
// cut by the style sheet with the whole text in the tooltip), buttons, muted dashes, and the
// rows of a list table (drawn near the view only, ui/row-window.js).
import { el } from '../base/dom.js';
import { showRows } from '../ui/row-window.js';

// An element whose text is `text`; `cut` adds the tooltip that shows a text the style cuts short.
export function textEl(tag, className, text, cut = false) {
  const value = text === null || text === undefined ? '' : String(text);
  const node = el(tag, className, value);
  if (cut && value !== '') node.title = value;
  return node;
}

export function button(className, text, title, onClick) {
  const b = el('button', className, text);
  b.type = 'button';
  if (title) b.title = title;
  if (onClick) b.addEventListener('click', onClick);
  return b;
}

export const muted = (text = '—') => textEl('span', 'text-muted', text);

// Closes an overlay on a click on its dim area (not inside the box).
export function closeOnDimClick(overlay, close) {
  overlay.addEventListener('click', (e) => {
    if (e.target === overlay) close();
  });
}

// A table of this many rows or fewer is drawn whole.
const WHOLE_TABLE = 50;

// Replaces a list table's rows with one row each from makeRow(item), in order.
export const showTableRows = (body, items, makeRow) =>
  showRows(body, { scroller: body.closest('.list-table-wrap'), items, makeRow, whole: WHOLE_TABLE });

// Replaces a list table's rows with one row (a message across the table).
export const showTableMessage = (body, row) => showTableRows(body, [row], (r) => r);
