// Constant markup of the SFTP browser: the tab content template "sftp-tpl", the new-folder and
// rename dialogs, and the entry icons. Only the page's own texts are here; every remote name
// and error text is put in as text by the modules that fill these.

export const REMOTE_COL_DEFAULTS = [180, 90, 140, 96, 80, 96];
export const LOCAL_COL_DEFAULTS = [180, 90, 140, 96];
export const REMOTE_LABELS = ['이름', '크기', '수정일', '권한', '소유자', ''];
export const LOCAL_LABELS = ['이름', '크기', '수정일', ''];

const TAB_TEMPLATE = `
<div class="sftp-split">
  <div class="sftp-pane sftp-pane-local">
    <div class="sftp-pane-header">
      <span class="sftp-pane-title">💻 로컬</span>
      <button class="sftp-btn" data-action="local-up" title="상위 폴더" disabled>↑</button>
      <div class="sftp-breadcrumb" data-role="local-breadcrumb"></div>
      <button class="sftp-btn" data-action="local-refresh" title="새로고침">↻</button>
    </div>
    <div class="sftp-status-line">
      <span class="sftp-status" data-role="local-status"></span>
      <div class="sftp-bulk hidden" data-role="local-bulk"></div>
    </div>
    <div class="sftp-file-list" data-role="local-file-list"><div class="sftp-list-message">로딩 중...</div></div>
  </div>
  <div class="sftp-divider"></div>
  <div class="sftp-pane sftp-pane-remote">
    <div class="sftp-pane-header">
      <span class="sftp-pane-title">🖥 원격</span>
      <button class="sftp-btn" data-action="remote-up" title="상위 폴더" disabled>↑</button>
      <div class="sftp-breadcrumb" data-role="remote-breadcrumb"></div>
      <button class="sftp-btn" data-action="refresh" title="새로고침">↻</button>
      <button class="sftp-btn" data-action="mkdir" title="폴더 생성">+</button>
      <button class="sftp-btn" data-action="upload" title="업로드">↑</button>
    </div>
    <div class="sftp-status-line">
      <span class="sftp-status" data-role="remote-status"></span>
      <div class="sftp-progress hidden" data-role="remote-progress"><div class="sftp-progress-bar" data-role="remote-progress-bar"></div></div>
      <span class="sftp-progress-pct hidden" data-role="remote-progress-pct"></span>
      <div class="sftp-bulk hidden" data-role="remote-bulk"></div>
    </div>
    <div class="sftp-file-list" data-role="remote-file-list"><div class="sftp-list-message">연결 중...</div></div>
    <div class="sftp-drop-overlay"><div class="sftp-drop-icon">⬆</div><div>파일을 여기에 놓아 업로드</div></div>
  </div>
</div>`;

const dialog = (id, title, inputId, cancelId, okId, okText) => `
<div class="sftp-dialog-overlay hidden" id="${id}">
  <div class="sftp-dialog">
    <div class="sftp-dialog-title">${title}</div>
    <input type="text" id="${inputId}" spellcheck="false" autocomplete="off">
    <div class="sftp-dialog-actions">
      <button class="btn-ghost btn-sm" id="${cancelId}">취소</button>
      <button class="btn-primary btn-sm" id="${okId}">${okText}</button>
    </div>
  </div>
</div>`;

const DIALOGS =
  dialog('mkdir-modal', '새 폴더 만들기', 'mkdir-input', 'mkdir-cancel', 'mkdir-ok', '만들기') +
  dialog('rename-modal', '이름 변경', 'rename-input', 'rename-cancel', 'rename-ok', '변경');

const FOLDER_ICON =
  '<svg class="sftp-icon" viewBox="0 0 16 16" fill="none" stroke="currentColor" stroke-width="1.3"><path d="M1.5 4.5v8h13v-7H7.5l-1.5-1.5h-4.5z"/></svg>';
const FILE_ICON =
  '<svg class="sftp-icon" viewBox="0 0 16 16" fill="none" stroke="currentColor" stroke-width="1.3"><path d="M3.5 1.5h6l3 3v10h-9z"/><path d="M9.5 1.5v3h3"/></svg>';

// The outline icon of a folder or a file (constant markup).
export const sftpEntryIconMarkup = (isDir) => (isDir ? FOLDER_ICON : FILE_ICON);

// Puts the template, the two dialogs and the style sheet into the page once.
export function installSftpMarkup() {
  if (document.getElementById('sftp-tpl')) return;
  const tpl = document.createElement('template');
  tpl.id = 'sftp-tpl';
  tpl.innerHTML = TAB_TEMPLATE;
  const holder = document.createElement('div');
  holder.innerHTML = DIALOGS;
  document.body.append(tpl, ...holder.children);
  const link = document.createElement('link');
  link.rel = 'stylesheet';
  link.href = new URL('./sftp.css', import.meta.url).href;
  document.head.appendChild(link);
}
