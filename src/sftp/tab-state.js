// What every module of the SFTP browser shares: the entries of `sftpTabs`, the parts of a
// tab's content by role, the status lines and the remote progress bar, the selections, and the
// connection owners (connections.js). Nothing here knows the tab bar or the other features.
import { invoke } from '../base/bridge.js';
import { createConnections } from './connections.js';
import { progressPercent } from './format.js';
import { writeText, writeWidth, writeClass } from './frame-writes.js';

export const connections = createConnections(invoke);

// Server id -> SFTP tab entry, in opening order; for the time of one drop upload onto a
// terminal it may hold a temporary entry instead, which is no tab (no button, no pane).
export const sftpTabs = new Map();

export const sftpTabId = (serverId) => `s:${serverId}`;
export const entryOf = (serverId) => sftpTabs.get(serverId);
// An entry with a tab button; the temporary entry of a drop upload has none.
export const isTab = (entry) => !!(entry && entry.tabEl);

// Temporary entries of drop uploads that run now, by server id (at most one per server: they
// wait for each other). Progress events of that server are theirs while they run.
export const temporaryUploads = new Map();

// The element of an entry's content with data-role `role`, or null (always null for the
// temporary entry, whose content is an empty element outside the page). Found once and kept
// while it stays in the content: transfers ask for the same few parts for every file.
export function partOf(entry, role) {
  if (!entry || !entry.containerEl) return null;
  const parts = entry._parts || (entry._parts = new Map());
  const kept = parts.get(role);
  if (kept && entry.containerEl.contains(kept)) return kept;
  const found = entry.containerEl.querySelector(`[data-role="${role}"]`);
  if (found) parts.set(role, found);
  else parts.delete(role);
  return found;
}
export const part = (serverId, role) => partOf(entryOf(serverId), role);

export const listRole = (pane) => `${pane}-file-list`;

// Status lines and the progress bar are written once a frame, with the newest values; a text
// with `keep` (an outcome) is shown for a frame even when another follows (frame-writes.js).
export function setEntryStatus(entry, role, text, keep = false) {
  writeText(partOf(entry, role), text, keep);
}
export const setRemoteStatus = (serverId, text, keep) => setEntryStatus(entryOf(serverId), 'remote-status', text, keep);
export const setLocalStatus = (serverId, text, keep) => setEntryStatus(entryOf(serverId), 'local-status', text, keep);

// Starts (on) or finishes (off) an entry's remote progress bar.
export function setEntryProgress(entry, on, readyText = '전송 준비 중...') {
  const track = partOf(entry, 'remote-progress');
  const bar = partOf(entry, 'remote-progress-bar');
  const pct = partOf(entry, 'remote-progress-pct');
  if (!entry || !track || !bar) return;
  clearTimeout(entry._progressTimer);
  entry._progressTimer = null;
  if (on) {
    writeClass(track, 'hidden', false);
    if (pct) {
      writeClass(pct, 'hidden', false);
      writeText(pct, '0%');
    }
    writeClass(bar, 'running', true);
    writeWidth(bar, '');
    setEntryStatus(entry, 'remote-status', readyText);
    return;
  }
  writeClass(bar, 'running', false);
  writeWidth(bar, '100%');
  if (pct) writeText(pct, '100%');
  entry._progressTimer = setTimeout(() => {
    entry._progressTimer = null;
    writeClass(track, 'hidden', true);
    if (pct) writeClass(pct, 'hidden', true);
    writeWidth(bar, '0%');
  }, 600);
}
export const setRemoteProgress = (serverId, on, readyText) => setEntryProgress(entryOf(serverId), on, readyText);

// A progress event of any transfer of the server: the drop's upload toast when one runs
// through the server's entry, else the remote pane's bar.
export function setRemoteProgressValue(serverId, value) {
  const entry = temporaryUploads.get(serverId) || entryOf(serverId);
  if (!entry) return;
  if (entry._progressToast) {
    entry._progressToast.update(value);
    return;
  }
  const track = partOf(entry, 'remote-progress');
  const bar = partOf(entry, 'remote-progress-bar');
  const pct = partOf(entry, 'remote-progress-pct');
  if (!track || !bar) return;
  const shown = `${progressPercent(value)}%`;
  writeClass(track, 'hidden', false);
  writeClass(bar, 'running', false);
  writeWidth(bar, shown);
  if (pct) {
    writeClass(pct, 'hidden', false);
    writeText(pct, shown);
  }
}

// ---- selections ----

export const selectionOf = (serverId, pane) => {
  const entry = entryOf(serverId);
  if (!entry) return null;
  return pane === 'local' ? entry.localSelected : entry.remoteSelected;
};

let onSelectionChange = () => {};
// The bulk bar registers its redraw here.
export function setSelectionListener(fn) {
  onSelectionChange = fn;
}
export const selectionChanged = (serverId, pane) => onSelectionChange(serverId, pane);

// Empties a pane's selection and unmarks its rows.
export function clearSelection(serverId, pane) {
  const selected = selectionOf(serverId, pane);
  if (!selected) return;
  selected.clear();
  const list = part(serverId, listRole(pane));
  if (list) list.querySelectorAll('.sftp-file-row.selected').forEach((r) => r.classList.remove('selected'));
  selectionChanged(serverId, pane);
}

// True when `path` belongs to a selection of more than one entry (bulk actions take over).
export function inMultiSelection(serverId, pane, path) {
  const selected = selectionOf(serverId, pane);
  return !!selected && selected.size > 1 && selected.has(path);
}

// Turns text selection off for the page during a gesture, and back on.
export const noTextSelection = (on) => document.body.classList.toggle('sftp-no-select', on);
