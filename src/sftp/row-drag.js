// Dragging rows from one pane onto the other: a local row (or the selection it is in) is
// uploaded into the remote folder shown or into the remote folder row under the pointer, a
// remote row downloaded likewise. Made from the page's own mouse events (the webview's drag
// and drop belongs to the desktop drops). Also the remote pane's upload button.
import { remoteJoin, localJoin, pathBaseName } from './paths.js';
import { entryOf, part, listRole, selectionOf, noTextSelection } from './tab-state.js';
import { uploadLocalEntries, downloadRemoteEntriesToLocal } from './transfers.js';
import { isControl, suppressRowClick, releaseRowClick } from './selection.js';
import { showName } from './file-pane.js';
import { startDrag } from '../ui/drag.js';
import { el } from '../base/dom.js';

const DRAG_THRESHOLD = 6;
const inside = (r, x, y) => x >= r.left && x <= r.right && y >= r.top && y <= r.bottom;

// The drop target under a point for a row of `info.pane`: {el, folder} or null.
export function sftpDropTarget(x, y, info) {
  const entry = entryOf(info.serverId);
  if (!entry) return null;
  const otherPane = info.pane === 'local' ? 'remote' : 'local';
  const list = part(info.serverId, listRole(otherPane));
  if (!list || !inside(list.getBoundingClientRect(), x, y)) return null;
  const folder = otherPane === 'remote' ? entry.currentPath : entry.localPath;
  for (const row of list.querySelectorAll('.sftp-file-row.is-dir')) {
    if (inside(row.getBoundingClientRect(), x, y)) {
      const name = row._entry.name;
      return { el: row, folder: otherPane === 'remote' ? remoteJoin(folder, name) : localJoin(folder, name) };
    }
  }
  return { el: list, folder };
}

export const dragUploadFiles = (serverId, entries, remoteFolder) => uploadLocalEntries(serverId, entries, remoteFolder);
export const dragDownloadFiles = (serverId, entries, localFolder) =>
  downloadRemoteEntriesToLocal(serverId, entries, localFolder);

// The entries a drag of `row` carries: its pane's selection when the row is in a selection of
// several, else the row alone.
function draggedItems(serverId, pane, row) {
  const selected = selectionOf(serverId, pane);
  if (selected && selected.size > 1 && selected.has(row._entry.path)) return [...selected.values()];
  const { path, name, is_dir } = row._entry;
  return [{ path, name, is_dir }];
}

const clearHover = () =>
  document.querySelectorAll('.sftp-drop-hover').forEach((n) => n.classList.remove('sftp-drop-hover'));

// Watches a press on a row without a modifier; after 6 px it is a drag to the other pane.
export function sftpRowMousedown(e, serverId, pane, row) {
  if (e.button !== 0 || e.ctrlKey || e.metaKey || e.shiftKey || isControl(e.target)) return;
  // WebKit scrolls a list under a press whose pointer leaves it (its autoscroll), so a drag to
  // the other pane would leave this list scrolled sideways. The press is the page's alone; the
  // focus leaves where it was, as a press on the row did without this.
  e.preventDefault();
  if (document.activeElement instanceof HTMLElement) document.activeElement.blur();
  const info = { serverId, pane, path: row._entry.path, name: row._entry.name, isDir: row._entry.is_dir };
  const selected = selectionOf(serverId, pane);
  startDrag(e, {
    threshold: DRAG_THRESHOLD,
    ghost: {
      build: () => {
        const ghost = el('div', 'sftp-drag-ghost');
        showName(
          ghost,
          selected && selected.size > 1 && selected.has(info.path) ? `${selected.size}개 항목` : info.name,
        );
        return ghost;
      },
      offset: { x: 12, y: -10 },
      lerp: 1,
      place: (ghost, x, y) => {
        ghost.style.left = `${x}px`;
        ghost.style.top = `${y}px`;
      },
      show: () => {},
      hide: (ghost) => ghost.remove(),
    },
    begin() {
      row.classList.add('dragging-local');
      noTextSelection(true);
    },
    over(x, y) {
      clearHover();
      const target = sftpDropTarget(x, y, info);
      if (target) target.el.classList.add('sftp-drop-hover');
    },
    swallowClick() {
      suppressRowClick();
      releaseRowClick();
    },
    drop(ev) {
      clearHover();
      row.classList.remove('dragging-local');
      noTextSelection(false);
      const target = sftpDropTarget(ev.clientX, ev.clientY, info);
      if (!target) return;
      const items = draggedItems(serverId, pane, row);
      if (pane === 'local') dragUploadFiles(serverId, items, target.folder);
      else dragDownloadFiles(serverId, items, target.folder);
    },
  });
}

// The remote pane's upload button: the system's open dialog, then the files chosen.
export async function selectAndUploadLocalFiles(serverId, remoteFolder, openDialog) {
  let chosen;
  try {
    chosen = await openDialog({ title: '업로드할 파일 선택', multiple: true, directory: false });
  } catch (_) {
    return;
  }
  if (!chosen) return;
  const paths = Array.isArray(chosen) ? chosen : [chosen];
  const items = paths.map((p) => ({ path: p, name: pathBaseName(p), is_dir: false })).filter((i) => i.name);
  if (!items.length) return;
  await uploadLocalEntries(serverId, items, remoteFolder);
}
