// The settings dialog's "백업/복구" panel: the backup written through write_text_file, and the
// restore read through read_text_file, checked as a whole (backup-document.js) before the
// catalogue is touched, then sent as one db_restore_catalogue, which stores all of it or none.
import { invoke } from '../base/bridge.js';
import { state } from '../base/state.js';
import { byId } from '../base/dom.js';
import { shellOpenDialog, shellSaveDialog } from '../base/platform.js';
import { catalogueState } from './catalogue-state.js';
import { reloadCatalogue } from './data.js';
import { buildBackupText, backupFileName, fileNameOfPath, checkBackupText, restoreRequest } from './backup-document.js';

const FILTERS = [{ name: 'JSON', extensions: ['json'] }];

const PANEL_TEMPLATE = `
<div class="settings-section-title">데이터 백업</div>
<p class="backup-desc">그룹과 서버 정보를 JSON 파일로 저장합니다.</p>
<button type="button" class="btn-primary" id="btn-backup">백업 파일 저장</button>
<div class="backup-divider"></div>
<div class="settings-section-title">데이터 복구</div>
<p class="backup-desc">백업 파일에서 그룹과 서버 정보를 불러옵니다.</p>
<div class="backup-restore-options">
  <label class="radio-label"><input type="radio" name="restore_mode" value="replace" checked> 전체 교체 (기존 데이터 삭제 후 복구)</label>
  <label class="radio-label"><input type="radio" name="restore_mode" value="merge"> 추가 (기존 데이터 유지하며 병합)</label>
</div>
<button type="button" class="btn-ghost" id="btn-restore">백업 파일 열기</button>
<div class="backup-status hidden" id="backup-status"></div>`;

let statusTimer = null;
let running = false;

export function showBackupStatus(message, isError = false) {
  const box = byId('backup-status');
  box.textContent = message;
  box.className = `backup-status ${isError ? 'backup-status-error' : 'backup-status-ok'}`;
  clearTimeout(statusTimer);
  statusTimer = setTimeout(() => box.classList.add('hidden'), 4000);
}

const errorText = (err) => (err instanceof Error ? String(err) : err === null || err === undefined ? '' : String(err));

export async function backupData() {
  try {
    const path = await shellSaveDialog()({ defaultPath: backupFileName(new Date()), filters: FILTERS });
    if (!path) return;
    await invoke('write_text_file', { path, content: buildBackupText(catalogueState.groups, state.servers) });
    showBackupStatus(`백업 완료: ${fileNameOfPath(path)}`);
  } catch (err) {
    showBackupStatus(`백업 실패: ${errorText(err)}`, true);
  }
}

export async function restoreData() {
  if (running) return;
  running = true;
  try {
    const chosen = await shellOpenDialog()({ multiple: false, filters: FILTERS });
    const path = Array.isArray(chosen) ? chosen[0] : chosen;
    if (!path) return;
    const text = await invoke('read_text_file', { path });
    const mode = document.querySelector('input[name="restore_mode"]:checked')?.value === 'merge' ? 'merge' : 'replace';
    // Everything is checked and computed before the catalogue is touched; the core then runs
    // the deletes and inserts in one transaction, so a failure (or a kill, or a closed window)
    // leaves the catalogue as it was.
    const taken = mode === 'merge' ? new Set(catalogueState.groups.map((g) => g.name)) : new Set();
    const doc = checkBackupText(text, taken);
    const request = restoreRequest(
      doc,
      mode === 'replace' ? { servers: state.servers, groups: catalogueState.groups } : undefined,
    );
    await invoke('db_restore_catalogue', request);
    await reloadCatalogue();
    showBackupStatus(`복구 완료: 그룹 ${doc.groups.length}개, 서버 ${doc.servers.length}개`);
  } catch (err) {
    showBackupStatus(`복구 실패: ${errorText(err)}`, true);
  } finally {
    running = false;
  }
}

export function initBackupPanel(panel) {
  panel.innerHTML = PANEL_TEMPLATE;
  byId('btn-backup').addEventListener('click', backupData);
  byId('btn-restore').addEventListener('click', restoreData);
}
