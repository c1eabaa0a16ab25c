// The markup of the catalogue's three dialogs (connection dialog, server editor, login
// picker), built once from these constant templates, and the catalogue's own style sheet. Every
// catalogue text is put into them later as text, never as markup.

export const CONN_TEMPLATE = `
<div class="modal conn-modal" role="dialog">
  <div class="modal-header">
    <div class="conn-heading"><span id="conn-icon" class="conn-icon"></span><span id="conn-title" class="conn-title"></span></div>
    <div class="modal-header-actions">
      <button type="button" class="modal-close" id="btn-conn-edit" title="편집">✎</button>
      <button type="button" class="modal-close" id="conn-close">✕</button>
    </div>
  </div>
  <div class="modal-body conn-body">
    <div class="conn-info-row"><span class="conn-info-label">이름</span><span class="conn-info-value" id="cinfo-name"></span></div>
    <div class="conn-info-row"><span class="conn-info-label">호스트</span><span class="conn-info-value" id="cinfo-host"></span></div>
    <div class="conn-info-row"><span class="conn-info-label">포트</span><span class="conn-info-value" id="cinfo-port"></span></div>
    <div class="conn-info-row"><span class="conn-info-label">사용자</span><span class="conn-info-value" id="cinfo-user"></span></div>
    <div class="conn-info-row"><span class="conn-info-label">인증</span><span class="conn-info-value"><span class="conn-auth-badge" id="cinfo-auth"></span></span></div>
    <div class="conn-info-row" id="cinfo-key-row"><span class="conn-info-label">키 파일</span><span class="conn-info-value" id="cinfo-key"></span></div>
    <div class="conn-info-row" id="cinfo-group-row"><span class="conn-info-label">그룹</span><span class="conn-info-value" id="cinfo-group"></span></div>
  </div>
  <div class="modal-footer">
    <button type="button" class="btn-ghost" id="btn-conn-services"><span class="btn-icon-glyph">🔌</span> 서비스</button>
    <button type="button" class="btn-ghost" id="btn-conn-sftp"><span class="btn-icon-glyph">⇄</span> SFTP</button>
    <button type="button" class="btn-primary" id="btn-conn-connect"><span class="btn-icon-glyph">⌨</span> 터미널</button>
  </div>
</div>`;

const radio = (name, value, text, checked) =>
  `<label class="radio-label"><input type="radio" name="${name}" value="${value}"${checked ? ' checked' : ''}> ${text}</label>`;

// The login-kind choice with the password field and the key field it switches between; the
// server's own login, its jump host and an extra login each have one.
const loginFields = (radioName, passwordGroup, passwordField, keyGroup, keyField, browseButton) => `
<div class="form-group"><label>인증 방식</label>
  <div class="radio-group">${radio(radioName, 'password', '비밀번호', true)}${radio(radioName, 'key', 'SSH 키', false)}</div>
</div>
<div class="form-group" id="${passwordGroup}"><label for="${passwordField}">비밀번호</label><input type="password" id="${passwordField}" placeholder="(선택사항)"></div>
<div class="form-group hidden" id="${keyGroup}"><label for="${keyField}">키 파일 경로</label>
  <div class="key-input-wrap"><input type="text" id="${keyField}" placeholder="~/.ssh/id_rsa"><button type="button" class="btn-sm" id="${browseButton}">찾기</button></div>
</div>`;

export const SERVER_TEMPLATE = `
<div class="modal server-modal" id="server-modal" role="dialog">
  <div class="modal-header">
    <span id="modal-title">서버 추가</span>
    <button type="button" class="modal-close" id="modal-close">✕</button>
  </div>
  <div class="modal-body server-modal-body">
    <input type="hidden" id="field-id">
    <div class="form-row">
      <div class="form-group"><label for="field-name">이름 *</label><input type="text" id="field-name" placeholder="web-01"></div>
      <div class="form-group"><label for="field-group">그룹</label>
        <div class="group-input-wrap"><select id="field-group"></select><button type="button" class="btn-sm" id="btn-new-group" title="새 그룹">+</button></div>
      </div>
    </div>
    <div class="form-row">
      <div class="form-group flex-2"><label for="field-host">호스트 *</label><input type="text" id="field-host" placeholder="192.168.1.100 또는 example.com"></div>
      <div class="form-group"><label for="field-port">포트</label><input type="number" id="field-port" min="1" max="65535" value="22"></div>
    </div>
    <div class="form-group"><label for="field-user">사용자명 *</label><input type="text" id="field-user" placeholder="ubuntu"></div>
    ${loginFields('auth_type', 'group-password', 'field-password', 'group-key', 'field-key-path', 'btn-browse-key')}
    <label class="tunnel-toggle"><input type="checkbox" id="field-tunnel-enabled"> SSH 터널링 (Jump Host)</label>
    <div class="tunnel-fields hidden" id="tunnel-fields">
      <div class="form-row">
        <div class="form-group flex-2"><label for="field-tunnel-host">터널 호스트</label><input type="text" id="field-tunnel-host" placeholder="bastion.example.com"></div>
        <div class="form-group"><label for="field-tunnel-port">포트</label><input type="number" id="field-tunnel-port" min="1" max="65535" value="22"></div>
      </div>
      <div class="form-group"><label for="field-tunnel-user">사용자명</label><input type="text" id="field-tunnel-user" placeholder="ubuntu"></div>
      ${loginFields('tunnel_auth_type', 'tunnel-group-password', 'field-tunnel-password', 'tunnel-group-key', 'field-tunnel-key-path', 'btn-browse-tunnel-key')}
    </div>
    <div class="form-group extra-users-section">
      <div class="extra-users-header"><label>추가 사용자</label><button type="button" class="btn-sm" id="btn-add-extra-user">+ 추가</button></div>
      <div class="extra-users-list" id="extra-users-list"></div>
      <div class="extra-user-form hidden" id="extra-user-form">
        <input type="hidden" id="euf-idx">
        <div class="form-row">
          <div class="form-group"><label for="euf-label">표시명 *</label><input type="text" id="euf-label" placeholder="예: admin"></div>
          <div class="form-group"><label for="euf-user">사용자명 *</label><input type="text" id="euf-user" placeholder="ubuntu"></div>
        </div>
        ${loginFields('euf_auth_type', 'euf-group-password', 'euf-password', 'euf-group-key', 'euf-key-path', 'btn-euf-browse')}
        <div class="extra-user-form-actions">
          <button type="button" class="btn-ghost" id="btn-euf-cancel">취소</button>
          <button type="button" class="btn-primary" id="btn-euf-save">저장</button>
        </div>
      </div>
    </div>
  </div>
  <div class="modal-footer">
    <button type="button" class="btn-ghost" id="btn-modal-cancel">취소</button>
    <button type="button" class="btn-primary" id="btn-modal-save">저장</button>
  </div>
</div>`;

export const PICKER_TEMPLATE = `
<div class="modal user-picker-modal" role="dialog">
  <div class="modal-header">
    <span id="user-picker-title"></span>
    <button type="button" class="modal-close" id="user-picker-close">✕</button>
  </div>
  <div class="user-picker-list" id="user-picker-list"></div>
</div>`;

export function overlay(id, template) {
  const el = document.createElement('div');
  el.id = id;
  el.className = 'modal-overlay hidden';
  el.innerHTML = template; // constant markup only; catalogue texts are set as text later
  document.body.appendChild(el);
  return el;
}

// Links the catalogue's style sheet once, so the page frame's index.html needs no edit for it.
export function ensureCatalogueStyles() {
  if (document.getElementById('catalogue-css')) return;
  for (const [id, file] of [
    ['catalogue-css', './catalogue.css'],
    ['catalogue-views-css', './views.css'],
  ]) {
    const link = document.createElement('link');
    link.id = id;
    link.rel = 'stylesheet';
    link.href = new URL(file, import.meta.url).href;
    document.head.appendChild(link);
  }
}
