// The two file panes of an SFTP tab: navigation and listing, breadcrumbs, the up, refresh and
// action buttons, rows and their columns. What a row or a list does with the mouse (selection,
// drags, menus, double clicks) comes from the handlers the feature installs (setPaneHandlers),
// so this module needs none of them. Rows are built with text only, only near the view
// (row-window.js), and the list delegates their mouse events.
import { invoke } from '../base/bridge.js';
import { formatSize, formatDate, nameParts } from './format.js';
import { breadcrumbCrumbs, parentPath } from './paths.js';
import { REMOTE_COL_DEFAULTS, LOCAL_COL_DEFAULTS, REMOTE_LABELS, LOCAL_LABELS, sftpEntryIconMarkup } from './markup.js';
import { entryOf, part, listRole, setRemoteStatus, setLocalStatus, clearSelection, selectionOf } from './tab-state.js';
import { showToast } from './toasts.js';
import { showRows, dropRows } from './row-window.js';

const MIN_COL = 40;
const RESIZABLE = { remote: 5, local: 3 };

let handlers = {
  rowClick() {},
  rowMousedown() {},
  rowDblClick() {},
  rowMenu() {},
  listMousedown() {},
  listMenu() {},
  bindRemoteActions() {},
};
export function setPaneHandlers(h) {
  handlers = { ...handlers, ...h };
}

const errorText = (err) => String(err ?? '');

function listMessage(list, text, isError = false) {
  dropRows(list);
  const msg = document.createElement('div');
  msg.className = isError ? 'sftp-list-message sftp-list-error' : 'sftp-list-message';
  msg.textContent = text;
  list.replaceChildren(msg);
}

// ---- navigation ----

async function navigate(serverId, pane, path) {
  const entry = entryOf(serverId);
  if (!entry) return;
  const key = pane === 'remote' ? 'currentPath' : 'localPath';
  const previous = entry[key];
  entry[key] = path;
  clearSelection(serverId, pane);
  const list = part(serverId, listRole(pane));
  if (list) listMessage(list, '로딩 중...');
  const setStatus = pane === 'remote' ? setRemoteStatus : setLocalStatus;
  const request = (p) =>
    pane === 'remote' ? invoke('sftp_list', { id: serverId, path: p }) : invoke('local_list', { path: p });
  try {
    const entries = await request(path);
    if (entryOf(serverId) === entry) renderFileList(serverId, pane, path, entries);
  } catch (err) {
    if (entryOf(serverId) !== entry) return;
    if (previous && previous !== path && entry[key] === path) {
      entry[key] = previous;
      const text = `접근 거부: ${path}`;
      showToast(text, { type: 'error', anchor: part(serverId, listRole(pane)) });
      setStatus(serverId, text, true);
      try {
        const back = await request(previous);
        if (entryOf(serverId) === entry && entry[key] === previous) renderFileList(serverId, pane, previous, back);
      } catch (_) {
        /* the list keeps showing "로딩 중..." */
      }
      return;
    }
    const shown = part(serverId, listRole(pane));
    if (shown) listMessage(shown, errorText(err), true);
    setStatus(serverId, `오류: ${errorText(err)}`);
  }
}

export const sftpNavigate = (serverId, path) => navigate(serverId, 'remote', path);
export const localNavigate = (serverId, path) => navigate(serverId, 'local', path);
// Lists the folder a pane shows again.
export function refreshPane(serverId, pane) {
  const entry = entryOf(serverId);
  if (!entry) return Promise.resolve();
  return navigate(serverId, pane, pane === 'remote' ? entry.currentPath : entry.localPath);
}

// ---- names ----

// Puts a name into `node` as its text (textContent stays the name), each control character
// drawn as its escape ("\n") by the style sheet: a line break in a name would draw the name on
// two lines over its one-line row or crumb.
export function showName(node, name) {
  const parts = nameParts(name);
  if (parts.every((p) => p.text !== undefined)) {
    node.textContent = String(name ?? '');
    return;
  }
  node.replaceChildren(
    ...parts.map((p) => {
      if (p.text !== undefined) return document.createTextNode(p.text);
      const mark = document.createElement('span');
      mark.className = 'sftp-name-control';
      mark.dataset.sign = p.sign;
      const hidden = document.createElement('span');
      hidden.textContent = p.control;
      mark.appendChild(hidden);
      return mark;
    }),
  );
}

// ---- breadcrumb and buttons ----

const span = (className, text) => {
  const node = document.createElement('span');
  node.className = className;
  node.textContent = text;
  return node;
};

// A breadcrumb longer than its room begins with "…" and the crumbs that fit whole: cut at the
// pixel, it began with the bare end of a name ("2 / logs"). The current crumb always stays.
function fitBreadcrumb(el) {
  const { marker, leading } = el._crumbs;
  for (const node of [...marker, ...leading.flat()]) node.classList.remove('hidden');
  for (const node of marker) node.classList.add('hidden');
  const left = el.getBoundingClientRect().left;
  const cut = () => el.querySelector(':scope > :not(.hidden)').getBoundingClientRect().left < left - 0.5;
  if (!cut()) return;
  for (const node of marker) node.classList.remove('hidden');
  for (const nodes of leading) {
    if (!cut()) return;
    for (const node of nodes) node.classList.add('hidden');
  }
  if (cut()) for (const node of marker) node.classList.add('hidden');
}

export function renderBreadcrumbInto(el, path, onNavigate) {
  if (!el) return;
  const crumbs = breadcrumbCrumbs(path);
  const marker = [span('sftp-crumb-more hidden', '…'), span('sftp-crumb-sep hidden', crumbs[0].sep)];
  const nodes = [...marker];
  // Each crumb before the current one with the separator after it; a root crumb that shows the
  // separator itself takes none ("/ home", not "/ / home").
  const leading = [];
  crumbs.forEach((crumb, i) => {
    const c = document.createElement('span');
    c.className = crumb.target === null ? 'sftp-crumb current' : 'sftp-crumb';
    showName(c, crumb.label);
    if (crumb.target !== null) c.addEventListener('click', () => onNavigate(crumb.target));
    nodes.push(c);
    if (crumb.target === null) return;
    const own = [c];
    if (!(i === 0 && crumb.label === crumb.sep)) {
      own.push(span('sftp-crumb-sep', crumb.sep));
      nodes.push(own[1]);
    }
    leading.push(own);
  });
  el.replaceChildren(...nodes);
  el._crumbs = { marker, leading };
  if (!el._crumbsFitted) {
    el._crumbsFitted = true;
    new ResizeObserver(() => fitBreadcrumb(el)).observe(el);
  }
  fitBreadcrumb(el);
}

function renderHeaderControls(serverId, pane, path) {
  const entry = entryOf(serverId);
  const go = pane === 'remote' ? (p) => sftpNavigate(serverId, p) : (p) => localNavigate(serverId, p);
  renderBreadcrumbInto(part(serverId, `${pane}-breadcrumb`), path, go);
  const up = entry.containerEl.querySelector(`[data-action="${pane}-up"]`);
  if (up) {
    up.disabled = path === '/';
    up.onclick = () => {
      if (path !== '/') go(parentPath(path));
    };
  }
  if (pane === 'local') {
    const refresh = entry.containerEl.querySelector('[data-action="local-refresh"]');
    if (refresh) refresh.onclick = () => localNavigate(serverId, entry.localPath);
  }
}

// ---- columns ----

const widthsOf = (entry, pane) =>
  pane === 'remote' ? entry.remoteColWidths || REMOTE_COL_DEFAULTS : entry.localColWidths || LOCAL_COL_DEFAULTS;

export function applyColumnWidths(serverId, pane) {
  const entry = entryOf(serverId);
  const list = part(serverId, listRole(pane));
  if (!entry || !list) return;
  list.style.setProperty(
    '--sftp-cols',
    widthsOf(entry, pane)
      .map((w) => `${w}px`)
      .join(' '),
  );
}

function startColumnResize(e, serverId, pane, column) {
  if (e.button !== 0) return;
  e.preventDefault();
  e.stopPropagation();
  const entry = entryOf(serverId);
  if (!entry) return;
  const widths = [...widthsOf(entry, pane)];
  const startX = e.clientX;
  const startWidth = widths[column];
  document.body.classList.add('sftp-col-resizing', 'sftp-no-select');
  const onMove = (ev) => {
    widths[column] = Math.max(MIN_COL, startWidth + ev.clientX - startX);
    if (pane === 'remote') entry.remoteColWidths = [...widths];
    else entry.localColWidths = [...widths];
    applyColumnWidths(serverId, pane);
  };
  const onUp = () => {
    document.removeEventListener('mousemove', onMove);
    document.removeEventListener('mouseup', onUp);
    document.body.classList.remove('sftp-col-resizing', 'sftp-no-select');
  };
  document.addEventListener('mousemove', onMove);
  document.addEventListener('mouseup', onUp);
}

// ---- rows ----

function cell(className, text) {
  const c = document.createElement('div');
  c.className = `sftp-cell ${className}`;
  c.textContent = text;
  return c;
}

function buildRow(fileEntry, index, pane, selected) {
  const row = document.createElement('div');
  row.className = 'sftp-file-row';
  if (fileEntry.is_dir) row.classList.add('is-dir');
  if (selected.has(fileEntry.path)) row.classList.add('selected');
  row._entry = fileEntry;
  row._index = index;
  const name = document.createElement('div');
  name.className = 'sftp-cell sftp-cell-name';
  name.innerHTML = sftpEntryIconMarkup(fileEntry.is_dir);
  const label = document.createElement('span');
  label.className = 'sftp-file-label';
  showName(label, fileEntry.name);
  name.appendChild(label);
  row.append(
    name,
    cell('sftp-cell-size', fileEntry.is_dir ? '—' : formatSize(fileEntry.size)),
    cell('sftp-cell-modified', formatDate(fileEntry.modified)),
  );
  if (pane === 'remote') {
    row.append(cell('sftp-cell-perm', fileEntry.permissions ?? ''), cell('sftp-cell-owner', fileEntry.owner ?? ''));
  }
  row.appendChild(cell('sftp-cell-last', ''));
  return row;
}

function buildHeader(serverId, pane) {
  const header = document.createElement('div');
  header.className = 'sftp-list-header';
  const labels = pane === 'remote' ? REMOTE_LABELS : LOCAL_LABELS;
  labels.forEach((text, i) => {
    const head = document.createElement('div');
    head.className = 'sftp-col-head';
    head.textContent = text;
    if (i < RESIZABLE[pane]) {
      const handle = document.createElement('div');
      handle.className = 'sftp-col-resize';
      handle.addEventListener('mousedown', (e) => startColumnResize(e, serverId, pane, i));
      head.appendChild(handle);
    }
    header.appendChild(head);
  });
  return header;
}

// The list's own mouse handling, installed once per list: every event finds its row.
function wireList(serverId, pane, list) {
  if (list._wired) return;
  list._wired = true;
  const rowOf = (e) => {
    const row = e.target.closest('.sftp-file-row');
    return row && list.contains(row) ? row : null;
  };
  list.addEventListener('click', (e) => {
    const row = rowOf(e);
    if (row) handlers.rowClick(e, serverId, pane, row);
  });
  list.addEventListener('mousedown', (e) => {
    const row = rowOf(e);
    if (row) handlers.rowMousedown(e, serverId, pane, row);
    else handlers.listMousedown(e, serverId, pane, list);
  });
  list.addEventListener('dblclick', (e) => {
    const row = rowOf(e);
    if (row) handlers.rowDblClick(e, serverId, pane, row);
  });
  list.addEventListener('contextmenu', (e) => {
    e.preventDefault();
    const row = rowOf(e);
    if (row) handlers.rowMenu(e, serverId, pane, row);
    else if (!e.target.closest('.sftp-list-header')) handlers.listMenu(e, serverId, pane, list);
  });
}

// Renders a listing of `folder` into a pane (remote: also remembers the entries for the
// upload conflict check and binds the pane's action buttons to this folder).
export function renderFileList(serverId, pane, folder, entries) {
  const entry = entryOf(serverId);
  const list = part(serverId, listRole(pane));
  if (!entry || !list) return;
  if (pane === 'remote') {
    entry.remoteEntries = entries;
    entry.remoteEntriesPath = folder;
    handlers.bindRemoteActions(serverId, folder);
  }
  wireList(serverId, pane, list);
  renderHeaderControls(serverId, pane, folder);
  const setStatus = pane === 'remote' ? setRemoteStatus : setLocalStatus;
  if (!entries.length) {
    listMessage(list, '비어 있습니다.');
    setStatus(serverId, `${folder}  (0개 항목)`);
    return;
  }
  const selected = selectionOf(serverId, pane);
  const atTop = list._folder !== folder; // a refresh keeps its place
  list._folder = folder;
  showRows(
    list,
    buildHeader(serverId, pane),
    entries,
    (fileEntry, index) => buildRow(fileEntry, index, pane, selected),
    {
      atTop,
    },
  );
  applyColumnWidths(serverId, pane);
  setStatus(serverId, `${folder}  (${entries.length}개 항목)`);
}

// Shows a connection error in place of the remote listing.
export function showRemoteError(serverId, text) {
  const list = part(serverId, 'remote-file-list');
  if (list) listMessage(list, text, true);
}
