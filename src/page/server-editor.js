// The three dialogs between the catalogue and a connection: the connection dialog a click on a
// server opens, the server editor (add, edit, delete; jump host; extra logins) and the login
// picker the terminal tabs show for servers with extra logins. Their markup is built here, once,
// from constant templates; every catalogue text is put in as text, never as markup.
import { invoke } from './bridge.js';
import { state } from './state.js';
import { confirmDialog, promptDialog } from './shell.js';
import { openTab, closeTab } from './terminal-tabs.js';
import { buildGroupTree, reloadCatalogue, ensureCatalogueStyles } from './server-tree.js';

const KEY_FILTERS = [{ name: 'SSH Key', extensions: ['pem', 'ppk', 'key', 'pub', '*'] }];
const $ = (id) => document.getElementById(id);

// ---- markup -----------------------------------------------------------------------------------

// The services and SFTP buttons join the connection dialog when those views exist.
const CONN_TEMPLATE = `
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
    <button type="button" class="btn-primary" id="btn-conn-connect"><span class="btn-icon-glyph">⌨</span> 터미널</button>
  </div>
</div>`;

const radio = (name, value, text, checked) =>
  `<label class="radio-label"><input type="radio" name="${name}" value="${value}"${checked ? ' checked' : ''}> ${text}</label>`;

const SERVER_TEMPLATE = `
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
    <div class="form-group"><label>인증 방식</label>
      <div class="radio-group">${radio('auth_type', 'password', '비밀번호', true)}${radio('auth_type', 'key', 'SSH 키', false)}</div>
    </div>
    <div class="form-group" id="group-password"><label for="field-password">비밀번호</label><input type="password" id="field-password" placeholder="(선택사항)"></div>
    <div class="form-group hidden" id="group-key"><label for="field-key-path">키 파일 경로</label>
      <div class="key-input-wrap"><input type="text" id="field-key-path" placeholder="~/.ssh/id_rsa"><button type="button" class="btn-sm" id="btn-browse-key">찾기</button></div>
    </div>
    <label class="tunnel-toggle"><input type="checkbox" id="field-tunnel-enabled"> SSH 터널링 (Jump Host)</label>
    <div class="tunnel-fields hidden" id="tunnel-fields">
      <div class="form-row">
        <div class="form-group flex-2"><label for="field-tunnel-host">터널 호스트</label><input type="text" id="field-tunnel-host" placeholder="bastion.example.com"></div>
        <div class="form-group"><label for="field-tunnel-port">포트</label><input type="number" id="field-tunnel-port" min="1" max="65535" value="22"></div>
      </div>
      <div class="form-group"><label for="field-tunnel-user">사용자명</label><input type="text" id="field-tunnel-user" placeholder="ubuntu"></div>
      <div class="form-group"><label>인증 방식</label>
        <div class="radio-group">${radio('tunnel_auth_type', 'password', '비밀번호', true)}${radio('tunnel_auth_type', 'key', 'SSH 키', false)}</div>
      </div>
      <div class="form-group" id="tunnel-group-password"><label for="field-tunnel-password">비밀번호</label><input type="password" id="field-tunnel-password" placeholder="(선택사항)"></div>
      <div class="form-group hidden" id="tunnel-group-key"><label for="field-tunnel-key-path">키 파일 경로</label>
        <div class="key-input-wrap"><input type="text" id="field-tunnel-key-path" placeholder="~/.ssh/id_rsa"><button type="button" class="btn-sm" id="btn-browse-tunnel-key">찾기</button></div>
      </div>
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
        <div class="form-group"><label>인증 방식</label>
          <div class="radio-group">${radio('euf_auth_type', 'password', '비밀번호', true)}${radio('euf_auth_type', 'key', 'SSH 키', false)}</div>
        </div>
        <div class="form-group" id="euf-group-password"><label for="euf-password">비밀번호</label><input type="password" id="euf-password" placeholder="(선택사항)"></div>
        <div class="form-group hidden" id="euf-group-key"><label for="euf-key-path">키 파일 경로</label>
          <div class="key-input-wrap"><input type="text" id="euf-key-path" placeholder="~/.ssh/id_rsa"><button type="button" class="btn-sm" id="btn-euf-browse">찾기</button></div>
        </div>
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

const PICKER_TEMPLATE = `
<div class="modal user-picker-modal" role="dialog">
  <div class="modal-header">
    <span id="user-picker-title"></span>
    <button type="button" class="modal-close" id="user-picker-close">✕</button>
  </div>
  <div class="user-picker-list" id="user-picker-list"></div>
</div>`;

function overlay(id, template) {
  const el = document.createElement('div');
  el.id = id;
  el.className = 'modal-overlay hidden';
  el.innerHTML = template; // constant markup only; catalogue texts are set as text later
  document.body.appendChild(el);
  return el;
}

// ---- helpers ----------------------------------------------------------------------------------

const radioValue = (name) => {
  const checked = document.querySelector(`input[name="${name}"]:checked`);
  return checked ? checked.value : 'password';
};
const setRadio = (name, value) => {
  const v = value === 'key' ? 'key' : 'password';
  for (const r of document.querySelectorAll(`input[name="${name}"]`)) r.checked = r.value === v;
};
const isLocalHost = (host) => host === '127.0.0.1' || host === 'localhost';
const authLabel = (authType) => (authType === 'key' ? 'SSH 키' : '비밀번호');
const orNull = (v) => (v === undefined || v === null || v === '' ? null : v);
const readPort = (value) => {
  const n = parseInt(String(value).trim(), 10);
  return Number.isNaN(n) || n === 0 ? 22 : n;
};

function toggleBlocks(kind, passwordId, keyId) {
  $(passwordId).classList.toggle('hidden', kind === 'key');
  $(keyId).classList.toggle('hidden', kind !== 'key');
}
export const toggleAuthFields = (kind) => toggleBlocks(kind, 'group-password', 'group-key');
export const toggleTunnelAuthFields = (kind) => toggleBlocks(kind, 'tunnel-group-password', 'tunnel-group-key');
export const toggleEufFields = (kind) => toggleBlocks(kind, 'euf-group-password', 'euf-group-key');

function shellDialogOpen() {
  const s = window.__SHELL__;
  if (s && s.dialog && typeof s.dialog.open === 'function') return (o) => s.dialog.open(o);
  if (s && typeof s.open === 'function') return (o) => s.open(o);
  return null;
}

async function browseKeyInto(fieldId, title) {
  try {
    const open = shellDialogOpen();
    if (!open) throw new Error('file dialog unavailable');
    const chosen = await open({ title, multiple: false, directory: false, filters: KEY_FILTERS });
    const path = Array.isArray(chosen) ? chosen[0] : chosen;
    if (typeof path === 'string' && path) $(fieldId).value = path;
  } catch (e) {
    console.error('파일 선택 오류:', e);
  }
}

// ---- connection dialog ------------------------------------------------------------------------

export function openConnDialog(server) {
  state.connTarget = server;
  $('conn-title').textContent = server.name ?? '';
  $('conn-icon').textContent = isLocalHost(server.host) ? '💻' : '🖥';
  $('cinfo-name').textContent = server.name ?? '';
  $('cinfo-host').textContent = server.host ?? '';
  $('cinfo-port').textContent = server.port ?? '';
  $('cinfo-user').textContent = server.user ?? '';
  const auth = $('cinfo-auth');
  auth.textContent = authLabel(server.auth_type);
  auth.classList.toggle('key', server.auth_type === 'key');
  const showKey = server.auth_type === 'key' && !!server.key_path;
  $('cinfo-key-row').classList.toggle('hidden', !showKey);
  $('cinfo-key').textContent = showKey ? server.key_path : '';
  const showGroup = !!server.group_name;
  $('cinfo-group-row').classList.toggle('hidden', !showGroup);
  $('cinfo-group').textContent = showGroup ? server.group_name : '';
  $('conn-overlay').classList.remove('hidden');
}

export function closeConnDialog() {
  $('conn-overlay').classList.add('hidden');
  state.connTarget = null;
}

function connAction(fn) {
  return () => {
    const server = state.connTarget;
    closeConnDialog();
    if (server) fn(server);
  };
}

// ---- server editor ----------------------------------------------------------------------------

export function populateGroupSelect() {
  const select = $('field-group');
  select.replaceChildren();
  const none = document.createElement('option');
  none.value = '';
  none.textContent = '-- 없음 --';
  select.appendChild(none);
  const { roots } = buildGroupTree();
  const add = (node, depth) => {
    const opt = document.createElement('option');
    opt.value = String(node.id);
    opt.textContent = '\u00a0\u00a0'.repeat(depth) + node.name;
    select.appendChild(opt);
    for (const child of node.children) add(child, depth + 1);
  };
  for (const root of roots) add(root, 0);
}

export function openServerModal(server, options = {}) {
  populateGroupSelect();
  const s = server || {};
  $('modal-title').textContent = server ? '서버 편집' : '서버 추가';
  $('field-id').value = server ? String(server.id) : '';
  $('field-name').value = s.name ?? '';
  $('field-host').value = s.host ?? '';
  $('field-port').value = String(s.port || 22);
  $('field-user').value = s.user ?? '';
  $('field-password').value = s.password ?? '';
  $('field-key-path').value = s.key_path ?? '';
  setRadio('auth_type', s.auth_type || 'password');
  toggleAuthFields(radioValue('auth_type'));

  const groupId = s.group_id ?? options.groupId ?? null;
  const select = $('field-group');
  select.value = groupId != null && [...select.options].some((o) => o.value === String(groupId)) ? String(groupId) : '';

  const tunnelOn = !!s.tunnel_enabled;
  $('field-tunnel-enabled').checked = tunnelOn;
  $('tunnel-fields').classList.toggle('hidden', !tunnelOn);
  $('field-tunnel-host').value = s.tunnel_host ?? '';
  $('field-tunnel-port').value = String(s.tunnel_port || 22);
  $('field-tunnel-user').value = s.tunnel_user ?? '';
  $('field-tunnel-password').value = s.tunnel_password ?? '';
  $('field-tunnel-key-path').value = s.tunnel_key_path ?? '';
  setRadio('tunnel_auth_type', s.tunnel_auth_type || 'password');
  toggleTunnelAuthFields(radioValue('tunnel_auth_type'));

  state.pendingExtraUsers = server
    ? state.serverUsers.filter((u) => u.server_id === server.id).map((u) => ({ ...u }))
    : [];
  renderExtraUsersList();
  $('extra-user-form').classList.add('hidden');

  $('modal-overlay').classList.remove('hidden');
  setTimeout(() => $('field-name').focus(), 50);
}

export function closeServerModal() {
  $('modal-overlay').classList.add('hidden');
}

export function renderExtraUsersList() {
  const list = $('extra-users-list');
  list.replaceChildren();
  const entries = state.pendingExtraUsers || [];
  if (entries.length === 0) {
    const empty = document.createElement('div');
    empty.className = 'extra-users-empty';
    empty.textContent = '추가 사용자가 없습니다.';
    list.appendChild(empty);
    return;
  }
  entries.forEach((entry, idx) => {
    const row = document.createElement('div');
    row.className = 'extra-user-item';
    const label = document.createElement('span');
    label.className = 'extra-user-label';
    label.textContent = entry.label ?? '';
    const user = document.createElement('span');
    user.className = 'extra-user-user';
    user.textContent = entry.user ?? '';
    const kind = document.createElement('span');
    kind.className = entry.auth_type === 'key' ? 'extra-user-kind key' : 'extra-user-kind';
    kind.textContent = authLabel(entry.auth_type);
    const edit = document.createElement('button');
    edit.type = 'button';
    edit.className = 'extra-user-btn';
    edit.title = '편집';
    edit.textContent = '✎';
    edit.addEventListener('click', () => openExtraUserForm(idx));
    const del = document.createElement('button');
    del.type = 'button';
    del.className = 'extra-user-btn danger';
    del.title = '삭제';
    del.textContent = '✕';
    del.addEventListener('click', () => {
      state.pendingExtraUsers.splice(idx, 1);
      renderExtraUsersList();
    });
    row.append(label, user, kind, edit, del);
    list.appendChild(row);
  });
}

export function openExtraUserForm(idx) {
  const entry = idx === null || idx === undefined ? null : state.pendingExtraUsers[idx];
  $('euf-idx').value = entry ? String(idx) : '';
  $('euf-label').value = entry?.label ?? '';
  $('euf-user').value = entry?.user ?? '';
  $('euf-password').value = entry?.password ?? '';
  $('euf-key-path').value = entry?.key_path ?? '';
  setRadio('euf_auth_type', entry?.auth_type || 'password');
  toggleEufFields(radioValue('euf_auth_type'));
  $('extra-user-form').classList.remove('hidden');
  $('euf-label').focus();
}

function saveExtraUserForm() {
  const label = $('euf-label').value.trim();
  const user = $('euf-user').value.trim();
  if (!label || !user) {
    alert('표시명과 사용자명은 필수입니다.');
    return;
  }
  const authType = radioValue('euf_auth_type');
  const entry = {
    label,
    user,
    auth_type: authType,
    password: authType === 'password' ? orNull($('euf-password').value) : null,
    key_path: authType === 'key' ? orNull($('euf-key-path').value.trim()) : null,
  };
  const idxText = $('euf-idx').value;
  const idx = idxText === '' ? -1 : Number(idxText);
  if (idx >= 0 && idx < state.pendingExtraUsers.length) {
    state.pendingExtraUsers[idx] = { ...state.pendingExtraUsers[idx], ...entry };
  } else {
    state.pendingExtraUsers.push(entry);
  }
  renderExtraUsersList();
  $('extra-user-form').classList.add('hidden');
}

function readServerInput() {
  const idText = $('field-id').value;
  const authType = radioValue('auth_type');
  const tunnelOn = $('field-tunnel-enabled').checked;
  const tunnelAuth = radioValue('tunnel_auth_type');
  const groupText = $('field-group').value;
  return {
    id: idText === '' ? null : Number(idText),
    name: $('field-name').value.trim(),
    host: $('field-host').value.trim(),
    port: readPort($('field-port').value),
    user: $('field-user').value.trim(),
    auth_type: authType,
    password: authType === 'password' ? orNull($('field-password').value) : null,
    key_path: authType === 'key' ? orNull($('field-key-path').value.trim()) : null,
    group_id: groupText === '' ? null : Number(groupText),
    tunnel_enabled: tunnelOn,
    tunnel_host: tunnelOn ? $('field-tunnel-host').value.trim() : null,
    tunnel_port: tunnelOn ? readPort($('field-tunnel-port').value) : null,
    tunnel_user: tunnelOn ? $('field-tunnel-user').value.trim() : null,
    tunnel_auth_type: tunnelOn ? tunnelAuth : null,
    tunnel_password: tunnelOn && tunnelAuth === 'password' ? orNull($('field-tunnel-password').value) : null,
    tunnel_key_path: tunnelOn && tunnelAuth === 'key' ? orNull($('field-tunnel-key-path').value.trim()) : null,
  };
}

const userInput = (serverId, entry) => ({
  id: null,
  server_id: serverId,
  label: entry.label,
  user: entry.user,
  auth_type: entry.auth_type,
  password: entry.password ?? null,
  key_path: entry.key_path ?? null,
});

class ExtraUsersSaveError {
  constructor(error, restored) {
    this.error = error;
    this.restored = restored;
  }
}

// Extra logins are saved by deleting them all and adding each again. When an add fails part-way,
// the stored set is put back as it was before the save (the page still holds it), so a failed
// save never loses logins; the failure is thrown on with what could not be restored.
async function replaceExtraUsers(serverId, previous, wanted) {
  await invoke('db_delete_server_users_by_server', { serverId });
  try {
    for (const entry of wanted) await invoke('db_add_server_user', { user: userInput(serverId, entry) });
  } catch (err) {
    let restored = true;
    try {
      await invoke('db_delete_server_users_by_server', { serverId });
      for (const entry of previous) await invoke('db_add_server_user', { user: userInput(serverId, entry) });
    } catch {
      restored = false;
    }
    throw new ExtraUsersSaveError(err, restored);
  }
}

let saving = false;

async function saveServer() {
  if (saving) return;
  const input = readServerInput();
  if (!input.name || !input.host || !input.user) {
    alert('이름, 호스트, 사용자명은 필수입니다.');
    return;
  }
  if (input.tunnel_enabled && (!input.tunnel_host || !input.tunnel_user)) {
    alert('SSH 터널링을 사용하려면 터널 호스트와 사용자명이 필요합니다.');
    return;
  }
  saving = true;
  const button = $('btn-modal-save');
  button.disabled = true;
  try {
    let serverId = input.id;
    if (serverId !== null) {
      await invoke('db_update_server', { server: input });
    } else {
      const record = await invoke('db_add_server', { server: input });
      serverId = record.id;
      // The server now exists: a retry after a later failure must update it, not add it again.
      $('field-id').value = String(serverId);
      $('modal-title').textContent = '서버 편집';
    }
    const previous = state.serverUsers.filter((u) => u.server_id === serverId);
    await replaceExtraUsers(serverId, previous, state.pendingExtraUsers || []);
    closeServerModal();
    await reloadCatalogue();
  } catch (err) {
    if (err instanceof ExtraUsersSaveError) {
      const lines = [`추가 사용자 저장 실패: ${err.error ?? ''}`];
      if (!err.restored) lines.push('기존 추가 사용자를 복구하지 못했습니다.');
      alert(lines.join('\n'));
      reloadCatalogue().catch(() => {});
    } else {
      console.error('서버 저장 실패:', err);
    }
  } finally {
    saving = false;
    button.disabled = false;
  }
}

async function addGroupFromEditor() {
  const name = await promptDialog('새 그룹 이름:', 'group-name');
  if (!name) return;
  try {
    const group = await invoke('db_add_group', { name, parentId: null });
    state.groups.push(group);
    populateGroupSelect();
    $('field-group').value = String(group.id);
  } catch (err) {
    console.error('그룹 추가 실패:', err);
  }
}

export async function confirmDeleteServer(server) {
  const ok = await confirmDialog(`"${server.name}" 서버를 삭제하시겠습니까?`, '삭제');
  if (!ok) return;
  const ids = [...state.tabs.entries()].filter(([, t]) => t.server && t.server.id === server.id).map(([id]) => id);
  for (const id of ids) closeTab(id);
  try {
    await invoke('db_delete_server', { id: server.id });
    await reloadCatalogue();
  } catch (err) {
    console.error('서버 삭제 실패:', err);
  }
}

// ---- login picker -----------------------------------------------------------------------------

let pickerCallback = null;

export function showUserPicker(server, callback) {
  $('user-picker-title').textContent = `${server.name ?? ''} — 사용자 선택`;
  const list = $('user-picker-list');
  list.replaceChildren();
  const choices = [
    {
      label: '기본',
      creds: {
        label: null,
        user: server.user,
        auth_type: server.auth_type,
        password: server.password ?? null,
        key_path: server.key_path ?? null,
      },
    },
    ...state.serverUsers.filter((u) => u.server_id === server.id).map((u) => ({ label: u.label, creds: u })),
  ];
  for (const choice of choices) {
    const btn = document.createElement('button');
    btn.type = 'button';
    btn.className = 'user-picker-item';
    const label = document.createElement('span');
    label.className = 'user-picker-label';
    label.textContent = choice.label ?? '';
    const user = document.createElement('span');
    user.className = 'user-picker-user';
    user.textContent = choice.creds.user ?? '';
    const kind = document.createElement('span');
    kind.className = choice.creds.auth_type === 'key' ? 'user-picker-kind key' : 'user-picker-kind';
    kind.textContent = authLabel(choice.creds.auth_type);
    btn.append(label, user, kind);
    btn.addEventListener('click', () => {
      const cb = pickerCallback;
      hideUserPicker();
      if (cb) cb(choice.creds);
    });
    list.appendChild(btn);
  }
  pickerCallback = callback;
  $('user-picker-overlay').classList.remove('hidden');
}

export function hideUserPicker() {
  pickerCallback = null;
  $('user-picker-overlay').classList.add('hidden');
}

// ---- set-up when the module loads -------------------------------------------------------------

function initServerEditor() {
  if ($('conn-overlay')) return;
  ensureCatalogueStyles();
  const conn = overlay('conn-overlay', CONN_TEMPLATE);
  overlay('modal-overlay', SERVER_TEMPLATE);
  const picker = overlay('user-picker-overlay', PICKER_TEMPLATE);

  conn.addEventListener('click', (e) => { if (e.target === conn) closeConnDialog(); });
  $('conn-close').addEventListener('click', closeConnDialog);
  $('btn-conn-edit').addEventListener('click', connAction((s) => openServerModal(s)));
  $('btn-conn-connect').addEventListener('click', connAction((s) => openTab(s)));

  $('modal-close').addEventListener('click', closeServerModal);
  $('btn-modal-cancel').addEventListener('click', closeServerModal);
  $('btn-modal-save').addEventListener('click', saveServer);
  $('btn-new-group').addEventListener('click', addGroupFromEditor);
  $('btn-browse-key').addEventListener('click', () => browseKeyInto('field-key-path', 'SSH 키 파일 선택'));
  $('btn-browse-tunnel-key').addEventListener('click', () => browseKeyInto('field-tunnel-key-path', '터널 SSH 키 파일 선택'));
  $('btn-euf-browse').addEventListener('click', () => browseKeyInto('euf-key-path', 'SSH 키 파일 선택'));
  $('field-tunnel-enabled').addEventListener('change', (e) => {
    $('tunnel-fields').classList.toggle('hidden', !e.target.checked);
  });
  const onRadio = (name, toggle) => {
    for (const r of document.querySelectorAll(`input[name="${name}"]`)) r.addEventListener('change', () => toggle(radioValue(name)));
  };
  onRadio('auth_type', toggleAuthFields);
  onRadio('tunnel_auth_type', toggleTunnelAuthFields);
  onRadio('euf_auth_type', toggleEufFields);
  $('btn-add-extra-user').addEventListener('click', () => openExtraUserForm(null));
  $('btn-euf-cancel').addEventListener('click', () => $('extra-user-form').classList.add('hidden'));
  $('btn-euf-save').addEventListener('click', saveExtraUserForm);

  picker.addEventListener('click', (e) => { if (e.target === picker) hideUserPicker(); });
  $('user-picker-close').addEventListener('click', hideUserPicker);
}

if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', initServerEditor, { once: true });
else initServerEditor();
