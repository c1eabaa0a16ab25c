// A pane's list: its header row, then the rows host, of which only the rows in and near the
// view are drawn (ui/row-window.js). Rows keep their entry (`_entry`) and index (`_index`);
// the selection reads the entries and the rows' places from here.
import { el } from '../base/dom.js';
import { showRows as showRowWindow, forgetRows, rowItems, rowIndicesBetween } from '../ui/row-window.js';

const AROUND = 40; // rows built beyond each edge of the view

// Shows `entries` below `header` in the scrolling `list`; `buildRow(entry, index)` makes a row.
// `atTop` starts the list at its top (another folder), else it keeps its place (a refresh).
export function showRows(list, header, entries, buildRow, { atTop = false } = {}) {
  if (!list._rowsHost) list._rowsHost = el('div', 'sftp-rows');
  list._rowsHeader = header;
  list.replaceChildren(header, list._rowsHost);
  showRowWindow(list._rowsHost, { scroller: list, items: entries, makeRow: buildRow, atTop, around: AROUND });
}

// Forgets the rows (the list shows a message instead).
export function dropRows(list) {
  forgetRows(list._rowsHost);
  list._rowsHost = null;
  list._rowsHeader = null;
}

export const rowEntries = (list) => (list._rowsHost ? rowItems(list._rowsHost) : []);

// The indices of the rows whose place touches the rectangle (viewport coordinates; edges
// meeting count), rendered or not.
export function rowIndicesTouching(list, box) {
  if (!list._rowsHost) return [];
  const across = list._rowsHeader.getBoundingClientRect();
  if (box.right < across.left || box.left > across.right) return [];
  return rowIndicesBetween(list._rowsHost, box.top, box.bottom);
}

// The rendered rows, in list order.
export const renderedRows = (list) => [...list.querySelectorAll('.sftp-file-row')];
