// Files dropped from the desktop: onto an SFTP tab (the one under the pointer, else the active
// one, else the only one) they go into its remote folder; onto a terminal, into the working
// folder of a shell of that terminal's server, through the server's SFTP tab or else a
// temporary connection that is closed afterwards. While files are dragged over the window,
// the overlay of the place they would go is shown. The shell reports these drags as events.
// What a drop asks of the terminals (which one lies under the pointer, a shell of a server, their
// overlays) the terminal feature answers, through the functions main.js hands to initDrops.
import { invoke, listen } from '../base/bridge.js';
import { state } from '../base/state.js';
import { emit } from '../base/bus.js';
import { pathBaseName, workingFolderCommand } from './paths.js';
import { sftpTabs, entryOf, isTab, connections, temporaryUploads } from './tab-state.js';
import { uploadLocalEntries } from './transfers.js';
import { showUploadProgressToast } from './toasts.js';
import { normalizeSftpCreds, sftpConnectArgs } from './sftp-tab.js';

const inside = (el, x, y) => {
  const r = el.getBoundingClientRect();
  return x >= r.left && x <= r.right && y >= r.top && y <= r.bottom;
};
const tabs = () => [...sftpTabs.entries()].filter(([, e]) => isTab(e));

// The terminal feature's answers, handed over by main.js through initDrops; until then no
// terminal is there.
const terminals = { serverAt: () => null, shellSessionOf: () => null, showDropOverlay: () => {} };

export function activeSftpId() {
  const key = state.activeTabId;
  if (typeof key !== 'string' || !key.startsWith('s:')) return null;
  const id = Number(key.slice(2));
  return isTab(entryOf(id)) ? id : null;
}

const onlySftpId = () => {
  const open = tabs();
  return open.length === 1 ? open[0][0] : null;
};

export function sftpIdAtPoint(x, y) {
  for (const [id, entry] of tabs()) {
    if (entry.containerEl.classList.contains('active') && inside(entry.containerEl, x, y)) return id;
  }
  return activeSftpId() ?? onlySftpId();
}

export function sftpOverlay(serverId, on) {
  const entry = entryOf(serverId);
  const overlay = isTab(entry) && entry.containerEl.querySelector('.sftp-drop-overlay');
  if (overlay) overlay.classList.toggle('active', on);
}

function hideOverlays() {
  document.querySelectorAll('.sftp-drop-overlay.active').forEach((o) => o.classList.remove('active'));
  terminals.showDropOverlay(null);
}

// One entry per dropped path; a path that local_list can read is a folder (all checked at once).
export function droppedEntries(paths) {
  return Promise.all(
    paths.map((path) =>
      invoke('local_list', { path })
        .then(
          () => true,
          () => false,
        )
        .then((isDir) => ({ path, name: pathBaseName(path), is_dir: isDir })),
    ),
  );
}

// The working folder of a shell of the server, read through its SFTP connection, else `fallback`.
export async function detectTermCwd(server, fallback) {
  const sessionId = terminals.shellSessionOf(server.id);
  if (sessionId === null) return fallback;
  try {
    const out = String(
      await invoke('sftp_exec_command', { id: server.id, cmd: workingFolderCommand(sessionId) }),
    ).trim();
    return out.startsWith('/') ? out : fallback;
  } catch (_) {
    return fallback;
  }
}

const uploadFailed = (toast, err) => toast.error(`업로드 실패: ${String(err ?? '')}`);

// Through the server's open SFTP tab: the target folder lives in this upload alone, so a
// navigation of the tab meanwhile changes neither.
async function uploadThroughTab(server, entries, toast, onFileStart) {
  const entry = entryOf(server.id);
  const target = await detectTermCwd(server, entry.currentPath);
  const kept = entry._progressToast;
  entry._progressToast = toast;
  try {
    const done = await uploadLocalEntries(server.id, entries, target, { throws: true, onFileStart });
    if (done) toast.finish(target);
    else toast.element.remove();
  } catch (err) {
    uploadFailed(toast, err);
  } finally {
    if (entry._progressToast === toast) entry._progressToast = kept;
  }
}

// Through the server's SFTP tab when it has one by the time the upload's turn comes (after every
// connect and disconnect of the server before it, so the tab's own connect has answered), else
// through a temporary connection with the server's own login. Temporary uploads of one server
// run one after another; each removes and closes only what is still its own.
function uploadThroughTabOrTemporary(server, entries, toast, onFileStart) {
  const id = server.id;
  const temp = {
    server,
    tabEl: null,
    paneId: null,
    containerEl: document.createElement('div'),
    currentPath: '.',
    localPath: '',
    remoteEntries: [],
    remoteSelected: new Map(),
    localSelected: new Map(),
    _progressToast: toast,
    _progressTimer: null,
    temporary: true,
  };
  return connections
    .serialize(id, async () => {
      if (isTab(entryOf(id))) return true;
      await connections.connectNow(id, sftpConnectArgs(server, normalizeSftpCreds(server)), temp);
      temporaryUploads.set(id, temp);
      try {
        temp.currentPath = await detectTermCwd(server, '.');
        if (!sftpTabs.has(id)) sftpTabs.set(id, temp);
        emit('tabs-changed');
        const done = await uploadLocalEntries(id, entries, temp.currentPath, {
          entry: temp,
          refresh: false,
          throws: true,
          onFileStart,
        });
        if (done) toast.finish(temp.currentPath);
        else toast.element.remove();
      } finally {
        if (sftpTabs.get(id) === temp) sftpTabs.delete(id);
        temporaryUploads.delete(id);
        connections.disconnectNow(id, temp);
        emit('tabs-changed');
      }
      return false;
    })
    .then(
      (viaTab) => viaTab && uploadThroughTab(server, entries, toast, onFileStart),
      (err) => uploadFailed(toast, err),
    );
}

export async function uploadViaTerminal(server, paths) {
  const entries = await droppedEntries(paths);
  const toast = showUploadProgressToast(entries.length);
  if (entries.length) toast.setFile(entries[0].name, 1);
  const onFileStart = (name, position, total) => toast.setFile(name, position, total);
  await uploadThroughTabOrTemporary(server, entries, toast, onFileStart);
}

// ---- the shell's four drag events ----

function onEnter(ev) {
  const p = ev && ev.payload && ev.payload.position;
  const id = p ? sftpIdAtPoint(p.x, p.y) : activeSftpId();
  if (id !== null) {
    sftpOverlay(id, true);
  } else if (p) {
    const server = terminals.serverAt(p.x, p.y);
    if (server) terminals.showDropOverlay(server.id);
  }
}

function onOver(ev) {
  const p = ev && ev.payload && ev.payload.position;
  const id = p ? sftpIdAtPoint(p.x, p.y) : activeSftpId();
  for (const [other] of tabs()) sftpOverlay(other, other === id);
  if (id !== null || !p) return;
  const server = terminals.serverAt(p.x, p.y);
  terminals.showDropOverlay(server ? server.id : null);
}

async function onDrop(ev) {
  hideOverlays();
  const payload = (ev && ev.payload) || {};
  const paths = Array.isArray(payload.paths) ? payload.paths : [];
  if (!paths.length) return;
  const p = payload.position;
  const id = p ? sftpIdAtPoint(p.x, p.y) : (activeSftpId() ?? onlySftpId());
  if (id !== null) {
    const entries = await droppedEntries(paths);
    const entry = entryOf(id);
    if (isTab(entry)) uploadLocalEntries(id, entries, entry.currentPath);
    return;
  }
  const server = p ? terminals.serverAt(p.x, p.y) : null;
  if (server) uploadViaTerminal(server, paths);
}

// `handed`: terminalServerAt(x, y), shellSessionOf(serverId) and showTerminalDropOverlay(serverId),
// the terminal feature's answers.
export function initDrops(handed) {
  terminals.serverAt = handed.terminalServerAt;
  terminals.shellSessionOf = handed.shellSessionOf;
  terminals.showDropOverlay = handed.showTerminalDropOverlay;
  listen('drag-enter', onEnter);
  listen('drag-over', onOver);
  listen('drag-leave', hideOverlays);
  listen('drag-drop', onDrop);
}
