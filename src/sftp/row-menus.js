// Row menus of the two panes and the menu of an empty spot of the remote list, with what their
// entries do to one entry: copy its path, rename, new folder, open a terminal in a folder,
// download, upload and delete (an entry in a selection of several hands over to the bulk
// actions). The new-folder and rename dialogs are fixed elements; every opening replaces the
// handlers of the one before, so a confirmation never runs twice.
import { invoke } from '../base/bridge.js';
import {
  remoteJoin,
  localJoin,
  pathBaseName,
  renamedPath,
  shellEscape,
  hasControlCharacter,
  isPlainName,
} from './paths.js';
import { deleteQuestion } from './texts.js';
import { refusedDownloadName } from './plan.js';
import {
  entryOf,
  part,
  listRole,
  selectionOf,
  inMultiSelection,
  selectionChanged,
  setRemoteStatus,
  setLocalStatus,
  setRemoteProgress,
} from './tab-state.js';
import { sftpNavigate, localNavigate } from './file-pane.js';
import { bulkDelete } from './bulk.js';
import {
  uploadLocalEntries,
  downloadRemoteEntriesToLocal,
  downloadRemoteFileAsync,
  downloadOneFile,
  bulkUpload,
  bulkDownloadToLocal,
} from './transfers.js';
import { showToast } from './toasts.js';
import { confirmDialog } from '../ui/dialogs.js';

const SEPARATOR = 'separator';
let openTerminal = () => {};

// ---- the menu ----

let openMenu = null;
let closeOnPress = null;

export function hideSftpCtxMenu() {
  if (openMenu) openMenu.remove();
  openMenu = null;
  if (closeOnPress) document.removeEventListener('mousedown', closeOnPress, true);
  closeOnPress = null;
}

export function showSftpCtxMenu(x, y, items) {
  hideSftpCtxMenu();
  const menu = document.createElement('div');
  menu.className = 'context-menu sftp-ctx-menu';
  for (const item of items) {
    if (item === SEPARATOR) {
      const sep = document.createElement('div');
      sep.className = 'context-separator';
      menu.appendChild(sep);
      continue;
    }
    const row = document.createElement('div');
    row.className = item.danger ? 'context-item danger' : 'context-item';
    const icon = document.createElement('span');
    icon.className = 'context-item-icon';
    icon.textContent = item.icon || '•';
    row.append(icon, document.createTextNode(item.label));
    row.addEventListener('click', () => {
      hideSftpCtxMenu();
      item.action();
    });
    menu.appendChild(row);
  }
  document.body.appendChild(menu);
  const w = menu.offsetWidth || 140;
  const h = menu.offsetHeight || 34 * items.length;
  menu.style.left = `${Math.min(x, window.innerWidth - w - 8)}px`;
  menu.style.top = `${Math.min(y, window.innerHeight - h - 8)}px`;
  openMenu = menu;
  setTimeout(() => {
    if (openMenu !== menu) return;
    closeOnPress = (e) => {
      if (!menu.contains(e.target)) hideSftpCtxMenu();
    };
    document.addEventListener('mousedown', closeOnPress, true);
  }, 0);
}

const between = (items) => items.flatMap((item, i) => (i ? [SEPARATOR, item] : [item]));

export function remoteRowMenu(e, serverId, row) {
  const { path, name, is_dir: isDir } = row._entry;
  const entry = entryOf(serverId);
  const folder = entry ? entry.currentPath : '/';
  const items = [
    { label: '경로 복사', icon: '⌘', action: () => copyPath(path, serverId, 'remote') },
    { label: '이름 변경', icon: '✎', action: () => sftpRename(serverId, path, name, folder) },
  ];
  if (isDir) items.push({ label: '터미널 접속', icon: '⌨', action: () => terminalInFolder(serverId, path) });
  items.push({
    label: '다운로드',
    icon: '↓',
    action: () => downloadRemoteToLocal(serverId, path, name, entryOf(serverId) ? entryOf(serverId).localPath : '.'),
  });
  items.push({ label: '삭제', icon: '✕', danger: true, action: () => sftpDelete(serverId, path, isDir, folder) });
  showSftpCtxMenu(e.clientX, e.clientY, between(items));
}

export function localRowMenu(e, serverId, row) {
  const fileEntry = row._entry;
  const entry = entryOf(serverId);
  const folder = entry ? entry.localPath : '';
  showSftpCtxMenu(
    e.clientX,
    e.clientY,
    between([
      { label: '경로 복사', icon: '⌘', action: () => copyPath(fileEntry.path, serverId, 'local') },
      { label: '원격 업로드', icon: '↑', action: () => uploadFromMenu(serverId, fileEntry) },
      {
        label: '삭제',
        icon: '✕',
        danger: true,
        action: () => localDelete(serverId, fileEntry.path, fileEntry.is_dir, folder),
      },
    ]),
  );
}

export function remoteListMenu(e, serverId) {
  const entry = entryOf(serverId);
  if (!entry) return;
  showSftpCtxMenu(e.clientX, e.clientY, [
    { label: '📁 폴더 생성', action: () => sftpMkdir(serverId, entry.currentPath) },
  ]);
}

// ---- the two dialogs ----

// Shows a dialog with `text` selected in its field; `onConfirm(trimmed)` answers true to close.
function openNameDialog(prefix, text, onConfirm) {
  const overlay = document.getElementById(`${prefix}-modal`);
  const input = document.getElementById(`${prefix}-input`);
  const close = () => overlay.classList.add('hidden');
  const confirmNow = () => {
    if (onConfirm(input.value.trim(), close) === false) input.focus();
  };
  document.getElementById(`${prefix}-ok`).onclick = confirmNow;
  document.getElementById(`${prefix}-cancel`).onclick = close;
  overlay.onclick = (e) => {
    if (e.target === overlay) close();
  };
  input.onkeydown = (e) => {
    e.stopPropagation();
    if (e.key === 'Enter') {
      e.preventDefault();
      confirmNow();
    }
    if (e.key === 'Escape') {
      e.preventDefault();
      close();
    }
  };
  input.value = text;
  overlay.classList.remove('hidden');
  input.focus();
  input.select();
}

export function sftpMkdir(serverId, folder) {
  openNameDialog('mkdir', '새폴더', (name, close) => {
    if (!name) return false;
    close();
    invoke('sftp_mkdir', { id: serverId, path: remoteJoin(folder, name) }).then(
      () => sftpNavigate(serverId, folder),
      (err) => setRemoteStatus(serverId, `폴더 생성 실패: ${String(err ?? '')}`),
    );
    return true;
  });
}

export function sftpRename(serverId, oldPath, oldName, folder) {
  openNameDialog('rename', oldName, (name, close) => {
    close();
    if (!name || name === oldName) return true;
    invoke('sftp_rename', { id: serverId, oldPath, newPath: renamedPath(oldPath, name) }).then(
      () => sftpNavigate(serverId, folder),
      (err) => setRemoteStatus(serverId, `이름 변경 실패: ${String(err ?? '')}`),
    );
    return true;
  });
}

// ---- single deletes ----

async function deleteOne(serverId, pane, path, isDir, folder) {
  if (inMultiSelection(serverId, pane, path)) {
    await bulkDelete(serverId, pane);
    return;
  }
  const name = pane === 'local' ? pathBaseName(path) : path.slice(path.lastIndexOf('/') + 1);
  const prefix = pane === 'local' ? '[로컬]' : '[원격]';
  if (!(await confirmDialog(deleteQuestion(prefix, [{ name, is_dir: isDir }]), '삭제'))) return;
  try {
    if (pane === 'local') await invoke('local_delete', { path, isDir: !!isDir });
    else await invoke('sftp_delete', { id: serverId, path, isDir: !!isDir });
  } catch (err) {
    (pane === 'local' ? setLocalStatus : setRemoteStatus)(serverId, `삭제 실패: ${String(err ?? '')}`);
    return;
  }
  const selected = selectionOf(serverId, pane);
  if (selected && selected.delete(path)) selectionChanged(serverId, pane);
  if (pane === 'local') localNavigate(serverId, folder);
  else sftpNavigate(serverId, folder);
}

export const sftpDelete = (serverId, path, isDir, folder) => deleteOne(serverId, 'remote', path, isDir, folder);
export const localDelete = (serverId, path, isDir, folder) => deleteOne(serverId, 'local', path, isDir, folder);

// ---- transfers of one entry ----

export async function downloadRemoteToLocal(serverId, remotePath, name, localFolder) {
  if (inMultiSelection(serverId, 'remote', remotePath)) {
    await bulkDownloadToLocal(serverId, localFolder);
    return;
  }
  const entry = entryOf(serverId);
  const known = entry && (entry.remoteEntries || []).find((e) => e.path === remotePath);
  if (known && known.is_dir) {
    await downloadRemoteEntriesToLocal(serverId, [known], localFolder);
    return;
  }
  if (!isPlainName(name)) {
    setRemoteProgress(serverId, false);
    setLocalStatus(serverId, `다운로드 실패: ${refusedDownloadName(name)}`);
    return;
  }
  const copied = await downloadOneFile(serverId, name, setLocalStatus, () =>
    downloadRemoteFileAsync(serverId, remotePath, localJoin(localFolder, name)),
  );
  if (copied) localNavigate(serverId, localFolder);
}

function uploadFromMenu(serverId, fileEntry) {
  if (inMultiSelection(serverId, 'local', fileEntry.path)) return bulkUpload(serverId);
  const entry = entryOf(serverId);
  if (!entry) return null;
  return uploadLocalEntries(serverId, [fileEntry], entry.currentPath);
}

// ---- path copy and the terminal ----

export async function copyTextToClipboard(text) {
  try {
    await navigator.clipboard.writeText(text);
    return;
  } catch (_) {
    /* fall back to the copy command below */
  }
  const area = document.createElement('textarea');
  area.value = text;
  area.readOnly = true;
  Object.assign(area.style, { position: 'fixed', left: '-9999px', top: '0' });
  document.body.appendChild(area);
  area.select();
  try {
    if (!document.execCommand('copy')) throw '복사 명령이 거부되었습니다.';
  } finally {
    area.remove();
  }
}

export async function copyPath(path, serverId, pane) {
  const anchor = part(serverId, listRole(pane));
  try {
    await copyTextToClipboard(path);
    showToast('경로가 복사되었습니다.', { type: 'ok', anchor });
  } catch (err) {
    showToast(`경로 복사 실패: ${String(err ?? '')}`, { type: 'error', anchor });
  }
}

// A terminal of the tab's server that starts in the folder. A path with a control character
// is refused: typed into the terminal, it would act on the shell's line editing whatever the
// quoting.
function terminalInFolder(serverId, path) {
  const entry = entryOf(serverId);
  if (!entry) return;
  if (hasControlCharacter(path)) {
    showToast('터미널 접속 불가: 폴더 경로에 제어 문자가 있습니다.', {
      type: 'error',
      anchor: part(serverId, 'remote-file-list'),
    });
    return;
  }
  openTerminal(entry.server, null, `cd ${shellEscape(path)}`);
}

// `openTerminal(server, login, command)` is the terminal feature's opener, handed over by
// main.js through the feature's set-up.
export function initRowMenus(handed) {
  openTerminal = handed.openTerminal;
}
