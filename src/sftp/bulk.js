// The bulk bar of each pane's selection (count, transfer, delete, clear) and the delete of a
// whole selection after one confirmation.
import { invoke } from '../base/bridge.js';
import { bulkBarTexts, deleteQuestion } from './texts.js';
import {
  entryOf,
  part,
  selectionOf,
  setSelectionListener,
  clearSelection,
  setLocalStatus,
  setRemoteStatus,
} from './tab-state.js';
import { bulkUpload, bulkDownload } from './transfers.js';
import { refreshPane } from './file-pane.js';
import { confirmDialog } from '../ui/dialogs.js';

function button(className, text, action) {
  const b = document.createElement('button');
  b.className = className;
  b.textContent = text;
  b.addEventListener('click', (e) => {
    e.stopPropagation();
    action();
  });
  return b;
}

export function updateBulkBar(serverId, pane) {
  const entry = entryOf(serverId);
  const bar = part(serverId, `${pane}-bulk`);
  if (!entry || !bar) return;
  const selected = [...selectionOf(serverId, pane).values()];
  if (!selected.length) {
    bar.replaceChildren();
    bar.classList.add('hidden');
    return;
  }
  const t = bulkBarTexts(pane, selected);
  const count = document.createElement('span');
  count.className = 'sftp-bulk-count';
  count.textContent = t.count;
  bar.replaceChildren(
    count,
    button('sftp-bulk-transfer', t.transfer, () => (pane === 'local' ? bulkUpload(serverId) : bulkDownload(serverId))),
    button('sftp-bulk-delete', t.remove, () => bulkDelete(serverId, pane)),
    button('sftp-bulk-clear', t.clear, () => clearSelection(serverId, pane)),
  );
  bar.classList.remove('hidden');
}

export async function bulkDelete(serverId, pane) {
  const selected = selectionOf(serverId, pane);
  if (!selected || !selected.size) return;
  const items = [...selected.values()];
  const prefix = pane === 'local' ? '[로컬]' : '[원격]';
  if (!(await confirmDialog(deleteQuestion(prefix, items), '삭제'))) return;
  const setStatus = pane === 'local' ? setLocalStatus : setRemoteStatus;
  let failure = null;
  for (const item of items) {
    setStatus(serverId, `삭제 중: ${item.name}`);
    try {
      if (pane === 'local') await invoke('local_delete', { path: item.path, isDir: !!item.is_dir });
      else await invoke('sftp_delete', { id: serverId, path: item.path, isDir: !!item.is_dir });
    } catch (err) {
      failure = `삭제 실패 (${item.name}): ${String(err ?? '')}`;
      setStatus(serverId, failure);
    }
  }
  clearSelection(serverId, pane);
  await refreshPane(serverId, pane);
  // The new listing's count would hide a failure otherwise.
  if (failure) setStatus(serverId, failure);
}

// Redraws the bar on every change of a selection.
export function initBulkBar() {
  setSelectionListener(updateBulkBar);
}
