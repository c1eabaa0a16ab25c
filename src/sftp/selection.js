// Selections of the two panes: a click toggles one row, a drag over rows with Ctrl, Meta or
// Shift held selects a range, and a box drawn from an empty spot selects what it touches.
// Every gesture starts after 4 px of movement; the click the browser fires after a gesture is
// swallowed through one page-wide flag.
import { followPointer } from '../ui/drag.js';
import { selectionOf, selectionChanged, clearSelection, noTextSelection } from './tab-state.js';
import { rowEntries, rowIndicesTouching, renderedRows } from './row-window.js';

const SELECT_THRESHOLD = 4;

let _sftpSuppressRowClick = false;
export const rowClicksSuppressed = () => _sftpSuppressRowClick;
// Set once a gesture has really started; cleared on the next turn after the release, after
// the click that the release fires.
export function suppressRowClick() {
  _sftpSuppressRowClick = true;
}
export function releaseRowClick() {
  setTimeout(() => {
    _sftpSuppressRowClick = false;
  }, 0);
}

export const isControl = (target) => !!target.closest('button, input');
const hasModifier = (e) => e.ctrlKey || e.metaKey || e.shiftKey;
const moved = (e, start, px) => Math.abs(e.clientX - start.x) >= px || Math.abs(e.clientY - start.y) >= px;

function mark(serverId, pane, row, on) {
  const selected = selectionOf(serverId, pane);
  if (on) selected.set(row._entry.path, row._entry);
  else selected.delete(row._entry.path);
  row.classList.toggle('selected', on);
}

export function toggleSftpRowSelection(serverId, pane, row) {
  const selected = selectionOf(serverId, pane);
  if (!selected) return;
  mark(serverId, pane, row, !selected.has(row._entry.path));
  selectionChanged(serverId, pane);
}

export function onRowClick(e, serverId, pane, row) {
  if (_sftpSuppressRowClick || e.button !== 0 || isControl(e.target)) return;
  toggleSftpRowSelection(serverId, pane, row);
}

export const clearSftpPaneSelection = (serverId, pane) => clearSelection(serverId, pane);

// Marks the rendered rows after the selection changed by index.
function remark(serverId, pane, list) {
  const selected = selectionOf(serverId, pane);
  for (const row of renderedRows(list)) row.classList.toggle('selected', selected.has(row._entry.path));
}

function selectIndices(serverId, pane, list, indices) {
  const selected = selectionOf(serverId, pane);
  const entries = rowEntries(list);
  for (const i of indices) selected.set(entries[i].path, entries[i]);
}

// Selects every entry from the start row to the current row, both included, in list order.
export function applySftpDragSelection(serverId, pane, list, startRow, currentRow) {
  const a = startRow._index;
  const b = currentRow._index;
  const indices = [];
  for (let i = Math.min(a, b); i <= Math.max(a, b); i++) indices.push(i);
  selectIndices(serverId, pane, list, indices);
  remark(serverId, pane, list);
  selectionChanged(serverId, pane);
}

// Runs one selection gesture: `begin` once the pointer has moved `threshold` px, `step` on
// every later move, `end(started)` at the release.
function gesture(e, threshold, { begin, step, end }) {
  const start = { x: e.clientX, y: e.clientY };
  let started = false;
  followPointer(
    (ev) => {
      if (!started) {
        if (!moved(ev, start, threshold)) return;
        started = true;
        begin(ev);
      }
      step(ev);
    },
    (ev) => end(started, ev),
  );
}

// Range selection from a row pressed with a modifier key. Answers true when it took the press
// (so neither the pane drag nor a box starts).
export function startSftpSelectionDrag(e, serverId, pane, row) {
  if (e.button !== 0 || !hasModifier(e) || isControl(e.target)) return false;
  e.stopPropagation();
  const list = row.closest('.sftp-file-list');
  gesture(e, SELECT_THRESHOLD, {
    begin() {
      suppressRowClick();
      noTextSelection(true);
      list.classList.add('selecting');
    },
    step(ev) {
      const hit = document.elementFromPoint(ev.clientX, ev.clientY);
      const over = hit && hit.closest('.sftp-file-row');
      applySftpDragSelection(serverId, pane, list, row, over && list.contains(over) ? over : row);
    },
    end(started) {
      noTextSelection(false);
      list.classList.remove('selecting');
      if (started) releaseRowClick();
    },
  });
  return true;
}

export function applySftpBoxSelection(serverId, pane, list, box, additive) {
  const selected = selectionOf(serverId, pane);
  if (!selected) return;
  if (!additive) selected.clear();
  selectIndices(serverId, pane, list, rowIndicesTouching(list, box));
  remark(serverId, pane, list);
  selectionChanged(serverId, pane);
}

// Box selection from a press on an empty spot of a list; a plain click there clears the pane.
export function startSftpBoxSelection(e, serverId, pane, list) {
  if (e.button !== 0 || e.altKey || isControl(e.target) || e.target.closest('.sftp-list-header')) return;
  const additive = hasModifier(e);
  const start = { x: e.clientX, y: e.clientY };
  const clearOnClick = () => clearSftpPaneSelection(serverId, pane);
  list.addEventListener('click', clearOnClick, { capture: true, once: true });
  let boxEl = null;
  gesture(e, SELECT_THRESHOLD, {
    begin() {
      suppressRowClick();
      noTextSelection(true);
      list.classList.add('selecting');
      boxEl = document.createElement('div');
      boxEl.className = 'sftp-selection-box';
      document.body.appendChild(boxEl);
    },
    step(ev) {
      const box = {
        left: Math.min(start.x, ev.clientX),
        top: Math.min(start.y, ev.clientY),
        right: Math.max(start.x, ev.clientX),
        bottom: Math.max(start.y, ev.clientY),
      };
      Object.assign(boxEl.style, {
        left: `${box.left}px`,
        top: `${box.top}px`,
        width: `${box.right - box.left}px`,
        height: `${box.bottom - box.top}px`,
      });
      applySftpBoxSelection(serverId, pane, list, box, additive);
    },
    end(started) {
      noTextSelection(false);
      list.classList.remove('selecting');
      if (!started) return;
      boxEl.remove();
      list.removeEventListener('click', clearOnClick, { capture: true });
      releaseRowClick();
    },
  });
}
