// Transfers of the file browser: the pending uploads and downloads settled by their finished
// events, progress, the recursive upload and download of entries (a whole plan first, then
// one command at a time, each file waiting for its finished event), the bulk transfers of a
// selection and the download of one file into the Downloads folder.
import { invoke, listen } from '../base/bridge.js';
import { collectLocalUploadPlan, collectRemoteDownloadPlan, conflictingNames, emptyPlan } from './plan.js';
import { conflictQuestion } from './texts.js';
import {
  entryOf,
  setRemoteStatus,
  setLocalStatus,
  setRemoteProgress,
  setRemoteProgressValue,
  setEntryStatus,
  setEntryProgress,
  clearSelection,
  selectionOf,
  inMultiSelection,
} from './tab-state.js';
import { sftpNavigate, localNavigate } from './file-pane.js';
import { showDownloadToast } from './toasts.js';
import { confirmDialog } from '../ui/dialogs.js';

const pendingSftpUploads = new Map();
const pendingSftpDownloads = new Map();
let sftpUploadSeq = 0;
let sftpDownloadSeq = 0;

// Registers the pending entry in the same turn as the command, so its event always finds it.
function pending(map, id, command, args) {
  const settled = new Promise((resolve, reject) => map.set(id, { resolve, reject }));
  return invoke(command, args).then(
    () => settled,
    (err) => {
      map.delete(id);
      throw err;
    },
  );
}

export function uploadLocalFileAsync(serverId, localPath, remotePath) {
  const uploadId = ++sftpUploadSeq;
  return pending(pendingSftpUploads, uploadId, 'sftp_upload_file_async', {
    id: serverId,
    uploadId,
    localPath,
    remotePath,
  });
}

export function downloadRemoteFileAsync(serverId, remotePath, localPath) {
  const downloadId = ++sftpDownloadSeq;
  return pending(pendingSftpDownloads, downloadId, 'sftp_download_to_async', {
    id: serverId,
    downloadId,
    remotePath,
    localPath,
  });
}

export function downloadRemoteFileToDownloadsAsync(serverId, remotePath, filename) {
  const downloadId = ++sftpDownloadSeq;
  return pending(pendingSftpDownloads, downloadId, 'sftp_download_to_downloads_async', {
    id: serverId,
    downloadId,
    remotePath,
    filename,
  });
}

function settle(map, id, payload, fallback) {
  const entry = map.get(id);
  if (!entry) return;
  map.delete(id);
  if (payload.ok) entry.resolve();
  else entry.reject(payload.error ? payload.error : fallback);
}

// The four transfer events, listened to once for the page.
export function initTransfers() {
  const progress = (ev) => {
    const p = ev && ev.payload;
    if (p) setRemoteProgressValue(p.id, p.pct);
  };
  listen('sftp-upload-progress', progress);
  listen('sftp-download-progress', progress);
  listen('sftp-upload-finished', (ev) => {
    const p = ev && ev.payload;
    if (p) settle(pendingSftpUploads, p.uploadId, p, '업로드 실패');
  });
  listen('sftp-download-finished', (ev) => {
    const p = ev && ev.payload;
    if (p) settle(pendingSftpDownloads, p.downloadId, p, '다운로드 실패');
  });
}

const listLocal = (path) => invoke('local_list', { path });

// The names of the target folder to compare with: the listing shown when it is that folder,
// else the folder's own listing (a drop onto a folder row or a terminal); an unlistable
// folder has none.
async function targetListing(serverId, entry, folder) {
  if (entry.remoteEntriesPath === folder) return entry.remoteEntries || [];
  try {
    return await invoke('sftp_list', { id: serverId, path: folder });
  } catch (_) {
    return [];
  }
}

// Uploads local entries ({path, name, is_dir}) into a remote folder, reporting in the server's
// entry (or `options.entry`, a drop's temporary one). Answers false when nothing was uploaded
// (nothing to upload, or the user declined the overwrite question), true when all was.
export async function uploadLocalEntries(serverId, entries, remoteFolder, options = {}) {
  const entry = options.entry || entryOf(serverId);
  if (!entry) return false;
  const status = (text, keep) => setEntryStatus(entry, 'remote-status', text, keep);
  const items = (entries || []).filter(Boolean);
  if (!items.length) {
    setEntryStatus(entry, 'local-status', '업로드할 항목을 선택하세요.');
    return false;
  }
  const conflicts = conflictingNames(items, await targetListing(serverId, entry, remoteFolder));
  if (conflicts.length && !(await confirmDialog(conflictQuestion(conflicts), '진행'))) return false;
  setEntryProgress(entry, true, '업로드 준비 중...');
  const plan = emptyPlan();
  try {
    for (const item of items) await collectLocalUploadPlan(item, remoteFolder, plan, listLocal);
    for (const dir of plan.dirs) {
      status(`폴더 생성 중: ${dir.name}`);
      await invoke('sftp_mkdir_all', { id: serverId, path: dir.target });
    }
    const n = plan.files.length;
    for (let i = 0; i < n; i++) {
      const file = plan.files[i];
      status(`업로드 중... (${i + 1}/${n})  ${file.name}`);
      if (options.onFileStart) options.onFileStart(file.name, i + 1, n);
      await uploadLocalFileAsync(serverId, file.source, file.target);
    }
  } catch (err) {
    setEntryProgress(entry, false);
    status(`업로드 실패: ${String(err ?? '')}`, true);
    if (options.throws) throw err;
    return false;
  }
  setEntryProgress(entry, false);
  status(`${plan.files.length + plan.dirs.length}개 항목 업로드 완료`, true);
  if (options.clearSelection) clearSelection(serverId, 'local');
  if (options.refresh !== false && entryOf(serverId) === entry) sftpNavigate(serverId, entry.currentPath);
  return true;
}

// Downloads remote entries into a local folder.
export async function downloadRemoteEntriesToLocal(serverId, entries, localFolder, options = {}) {
  const entry = entryOf(serverId);
  if (!entry) return;
  const items = (entries || []).filter(Boolean);
  if (!items.length) {
    setRemoteStatus(serverId, '다운로드할 항목을 선택하세요.');
    return;
  }
  setRemoteProgress(serverId, true, '다운로드 준비 중...');
  const plan = emptyPlan();
  const listRemote = (path) => invoke('sftp_list', { id: serverId, path });
  try {
    for (const item of items) await collectRemoteDownloadPlan(item, localFolder, plan, listRemote);
    for (const dir of plan.dirs) {
      setLocalStatus(serverId, `폴더 생성 중: ${dir.name}`);
      await invoke('local_mkdir_all', { path: dir.target });
    }
    const n = plan.files.length;
    for (let i = 0; i < n; i++) {
      const file = plan.files[i];
      setLocalStatus(serverId, `다운로드 중... (${i + 1}/${n})  ${file.name}`);
      await downloadRemoteFileAsync(serverId, file.source, file.target);
    }
  } catch (err) {
    setRemoteProgress(serverId, false);
    const text = `다운로드 실패: ${String(err ?? '')}`;
    setLocalStatus(serverId, text, true);
    setRemoteStatus(serverId, text, true);
    return;
  }
  setRemoteProgress(serverId, false);
  const done = `${plan.files.length + plan.dirs.length}개 항목 다운로드 완료`;
  setLocalStatus(serverId, done, true);
  setRemoteStatus(serverId, done, true);
  if (options.clearSelection) clearSelection(serverId, 'remote');
  if (options.refreshLocal !== false && entryOf(serverId) === entry) localNavigate(serverId, entry.localPath);
  if (options.toast) showDownloadToast(items.length === 1 ? items[0].name : `${items.length}개 항목`, openDownloadsDir);
}

export const openDownloadsDir = () => invoke('open_downloads_dir').catch(() => {});

// ---- bulk transfers of a selection ----

export function bulkUpload(serverId) {
  const entry = entryOf(serverId);
  if (!entry) return Promise.resolve(false);
  const items = [...entry.localSelected.values()];
  if (!items.length) {
    setLocalStatus(serverId, '업로드할 항목을 선택하세요.');
    return Promise.resolve(false);
  }
  return uploadLocalEntries(serverId, items, entry.currentPath, { clearSelection: true });
}

export async function bulkDownload(serverId) {
  const entry = entryOf(serverId);
  if (!entry) return;
  const items = [...entry.remoteSelected.values()];
  if (!items.length) {
    setRemoteStatus(serverId, '다운로드할 항목을 선택하세요.');
    return;
  }
  let folder;
  try {
    folder = await invoke('local_downloads_dir');
  } catch (err) {
    setRemoteStatus(serverId, `다운로드 실패: ${String(err ?? '')}`, true);
    return;
  }
  await downloadRemoteEntriesToLocal(serverId, items, folder, {
    clearSelection: true,
    refreshLocal: false,
    toast: true,
  });
}

export function bulkDownloadToLocal(serverId, localFolder) {
  const selected = selectionOf(serverId, 'remote');
  if (!selected || !selected.size) return Promise.resolve();
  return downloadRemoteEntriesToLocal(serverId, [...selected.values()], localFolder, { clearSelection: true });
}

// Downloads one file with `copy()`, telling its start and end in the status line that
// `setStatus` writes and running the progress bar meanwhile. Answers whether it was copied.
// The progress bar's ready text stands in the remote status line, so the end is told there
// too, whichever line `setStatus` writes.
export async function downloadOneFile(serverId, name, setStatus, copy) {
  setStatus(serverId, `다운로드 중: ${name}`);
  setRemoteProgress(serverId, true, '다운로드 준비 중...');
  const end = (text) => {
    setRemoteProgress(serverId, false);
    setStatus(serverId, text, true);
    if (setStatus !== setRemoteStatus) setRemoteStatus(serverId, text, true);
  };
  try {
    await copy();
  } catch (err) {
    end(`다운로드 실패: ${String(err ?? '')}`);
    return false;
  }
  end(`다운로드 완료: ${name}`);
  return true;
}

// One remote file into the Downloads folder (a double click), or the whole selection it is in.
export async function sftpDownload(serverId, remotePath, name) {
  if (inMultiSelection(serverId, 'remote', remotePath)) {
    await bulkDownload(serverId);
    return;
  }
  const copied = await downloadOneFile(serverId, name, setRemoteStatus, () =>
    downloadRemoteFileToDownloadsAsync(serverId, remotePath, name),
  );
  if (copied) showDownloadToast(name, openDownloadsDir);
}
