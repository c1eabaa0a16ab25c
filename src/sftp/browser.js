// The SFTP browser's set-up: puts its markup into the page, registers the tab kind, tells the
// panes what rows and lists do with the mouse, and subscribes to the transfer and drop events.
// main.js calls initSftp once with what the feature needs of others, and hands openSftp and
// sftpUploading on to the catalogue.
import { invoke } from '../base/bridge.js';
import { shellOpenDialog } from '../base/platform.js';
import { installSftpMarkup } from './markup.js';
import { entryOf, temporaryUploads } from './tab-state.js';
import { setPaneHandlers, sftpNavigate, localNavigate } from './file-pane.js';
import { onRowClick, startSftpSelectionDrag, startSftpBoxSelection } from './selection.js';
import { sftpRowMousedown, selectAndUploadLocalFiles } from './row-drag.js';
import { initTransfers, sftpDownload } from './transfers.js';
import { initBulkBar } from './bulk.js';
import { initRowMenus, remoteRowMenu, localRowMenu, remoteListMenu, sftpMkdir } from './row-menus.js';
import { initSftpTabs, openSftpTab } from './sftp-tab.js';
import { initDrops } from './drops.js';

function onRowDblClick(e, serverId, pane, row) {
  const { path, name, is_dir: isDir } = row._entry;
  if (isDir) {
    if (pane === 'remote') sftpNavigate(serverId, path);
    else localNavigate(serverId, path);
  } else if (pane === 'remote') {
    sftpDownload(serverId, path, name);
  } else {
    invoke('open_local_path', { path }).catch(() => {});
  }
}

// The remote pane's refresh, new-folder and upload buttons act on the folder last listed.
function bindRemoteActions(serverId, folder) {
  const entry = entryOf(serverId);
  const button = (action) => entry.containerEl.querySelector(`[data-action="${action}"]`);
  button('refresh').onclick = () => sftpNavigate(serverId, folder);
  button('mkdir').onclick = () => sftpMkdir(serverId, folder);
  button('upload').onclick = () => {
    const open = shellOpenDialog();
    if (open) selectAndUploadLocalFiles(serverId, folder, open);
  };
}

// `handed`: openTerminal(server, login, command), pickLogin(server, onPicked) and the terminals'
// answers to a drop (terminalServerAt, shellSessionOf, showTerminalDropOverlay).
export function initSftp(handed) {
  installSftpMarkup();
  setPaneHandlers({
    rowClick: onRowClick,
    rowMousedown(e, serverId, pane, row) {
      if (!startSftpSelectionDrag(e, serverId, pane, row)) sftpRowMousedown(e, serverId, pane, row);
    },
    rowDblClick: onRowDblClick,
    rowMenu: (e, serverId, pane, row) =>
      pane === 'remote' ? remoteRowMenu(e, serverId, row) : localRowMenu(e, serverId, row),
    listMousedown: startSftpBoxSelection,
    listMenu(e, serverId, pane) {
      if (pane === 'remote') remoteListMenu(e, serverId);
    },
    bindRemoteActions,
  });
  initTransfers();
  initBulkBar();
  initRowMenus(handed);
  initSftpTabs(handed);
  initDrops(handed);
}

// Opens the server's SFTP tab (after the login picker when it has extra logins).
export const openSftp = (server, login = null) => openSftpTab(server, login);
// True while a drop upload of the server runs through a temporary connection.
export const sftpUploading = (serverId) => temporaryUploads.has(serverId);
