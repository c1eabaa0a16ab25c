// The three dialogs between the catalogue and a connection: the connection dialog a click on a
// server opens, the server editor (add, edit, delete; jump host; extra logins, which are
// extra-logins.js) and the login picker shown before connecting a server with extra logins.
// Their markup is templates.js. A terminal is opened and closed through the functions main.js
// hands to initServerEditor.
import { invoke } from '../base/bridge.js';
import { state } from '../base/state.js';
import { el, byId, focusWhenShown } from '../base/dom.js';
import { serverInput, blankIsNull, ownLogin, isLocalHost } from '../base/connection.js';
import { shellOpenDialog } from '../base/platform.js';
import { confirmDialog, promptDialog } from '../ui/dialogs.js';
import { catalogueState } from './catalogue-state.js';
import { buildGroupTree, walkGroupTree, shownDepth, reloadCatalogue } from './data.js';
import { overlay, CONN_TEMPLATE, SERVER_TEMPLATE, PICKER_TEMPLATE } from './templates.js';
import { authLabel, radioValue, setRadio, toggleAuthFields, toggleTunnelAuthFields, toggleEufFields } from './form.js';
import {
  renderExtraUsersList,
  openExtraUserForm,
  saveExtraUserForm,
  replaceExtraUsers,
  ExtraUsersSaveError,
} from './extra-logins.js';

const KEY_FILTERS = [{ name: 'SSH Key', extensions: ['pem', 'ppk', 'key', 'pub', '*'] }];

// Handed over by main.js: openTerminal(server), closeTerminals(serverId).
const handed = { openTerminal: null, openSftp: null, closeTerminals: null };

const readPort = (value) => {
  const n = parseInt(String(value).trim(), 10);
  return Number.isNaN(n) || n === 0 ? 22 : n;
};

async function browseKeyInto(fieldId, title) {
  try {
    const open = shellOpenDialog();
    if (!open) throw new Error('file dialog unavailable');
    const chosen = await open({ title, multiple: false, directory: false, filters: KEY_FILTERS });
    const path = Array.isArray(chosen) ? chosen[0] : chosen;
    if (typeof path === 'string' && path) byId(fieldId).value = path;
  } catch (e) {
    console.error('파일 선택 오류:', e);
  }
}

// ---- connection dialog ----

// A text the style sheet cuts short, with the whole of it in the tooltip.
function setCutText(id, value) {
  const text = value === null || value === undefined ? '' : String(value);
  byId(id).textContent = text;
  byId(id).title = text;
}

export function openConnDialog(server) {
  catalogueState.connTarget = server;
  setCutText('conn-title', server.name);
  byId('conn-icon').textContent = isLocalHost(server.host) ? '💻' : '🖥';
  setCutText('cinfo-name', server.name);
  setCutText('cinfo-host', server.host);
  setCutText('cinfo-port', server.port);
  setCutText('cinfo-user', server.user);
  const auth = byId('cinfo-auth');
  auth.textContent = authLabel(server.auth_type);
  auth.classList.toggle('key', server.auth_type === 'key');
  const showKey = server.auth_type === 'key' && !!server.key_path;
  byId('cinfo-key-row').classList.toggle('hidden', !showKey);
  setCutText('cinfo-key', showKey ? server.key_path : '');
  const showGroup = !!server.group_name;
  byId('cinfo-group-row').classList.toggle('hidden', !showGroup);
  setCutText('cinfo-group', showGroup ? server.group_name : '');
  byId('conn-overlay').classList.remove('hidden');
}

export function closeConnDialog() {
  byId('conn-overlay').classList.add('hidden');
  catalogueState.connTarget = null;
}

function connAction(fn) {
  return () => {
    const server = catalogueState.connTarget;
    closeConnDialog();
    if (server) fn(server);
  };
}

// ---- server editor ----

export function populateGroupSelect() {
  const select = byId('field-group');
  select.replaceChildren();
  const none = el('option', '', '-- 없음 --');
  none.value = '';
  select.appendChild(none);
  for (const [node, depth] of walkGroupTree(buildGroupTree().roots)) {
    const opt = el('option', '', '\u00a0\u00a0'.repeat(shownDepth(depth)) + node.name);
    opt.value = String(node.id);
    select.appendChild(opt);
  }
}

export function openServerModal(server, options = {}) {
  populateGroupSelect();
  const s = server || {};
  byId('modal-title').textContent = server ? '서버 편집' : '서버 추가';
  byId('field-id').value = server ? String(server.id) : '';
  byId('field-name').value = s.name ?? '';
  byId('field-host').value = s.host ?? '';
  byId('field-port').value = String(s.port || 22);
  byId('field-user').value = s.user ?? '';
  byId('field-password').value = s.password ?? '';
  byId('field-key-path').value = s.key_path ?? '';
  setRadio('auth_type', s.auth_type || 'password');
  toggleAuthFields(radioValue('auth_type'));

  const groupId = s.group_id ?? options.groupId ?? null;
  const select = byId('field-group');
  select.value = groupId != null && [...select.options].some((o) => o.value === String(groupId)) ? String(groupId) : '';

  const tunnelOn = !!s.tunnel_enabled;
  byId('field-tunnel-enabled').checked = tunnelOn;
  byId('tunnel-fields').classList.toggle('hidden', !tunnelOn);
  byId('field-tunnel-host').value = s.tunnel_host ?? '';
  byId('field-tunnel-port').value = String(s.tunnel_port || 22);
  byId('field-tunnel-user').value = s.tunnel_user ?? '';
  byId('field-tunnel-password').value = s.tunnel_password ?? '';
  byId('field-tunnel-key-path').value = s.tunnel_key_path ?? '';
  setRadio('tunnel_auth_type', s.tunnel_auth_type || 'password');
  toggleTunnelAuthFields(radioValue('tunnel_auth_type'));

  catalogueState.pendingExtraUsers = server
    ? state.serverUsers.filter((u) => u.server_id === server.id).map((u) => ({ ...u }))
    : [];
  renderExtraUsersList();
  byId('extra-user-form').classList.add('hidden');

  byId('modal-overlay').classList.remove('hidden');
  focusWhenShown(byId('field-name'));
}

export function closeServerModal() {
  byId('modal-overlay').classList.add('hidden');
}

// The editor's fields as db_add_server / db_update_server take them: a login or jump-host
// value the chosen kind does not use is null, and so is an empty one (blankIsNull).
function readServerInput() {
  const idText = byId('field-id').value;
  const authType = radioValue('auth_type');
  const tunnelOn = byId('field-tunnel-enabled').checked;
  const tunnelAuth = radioValue('tunnel_auth_type');
  const groupText = byId('field-group').value;
  return serverInput(
    {
      id: idText === '' ? null : Number(idText),
      name: byId('field-name').value.trim(),
      host: byId('field-host').value.trim(),
      port: readPort(byId('field-port').value),
      user: byId('field-user').value.trim(),
      auth_type: authType,
      password: authType === 'password' ? byId('field-password').value : null,
      key_path: authType === 'key' ? byId('field-key-path').value.trim() : null,
      group_id: groupText === '' ? null : Number(groupText),
      tunnel_enabled: tunnelOn,
      tunnel_host: tunnelOn ? byId('field-tunnel-host').value.trim() : null,
      tunnel_port: tunnelOn ? readPort(byId('field-tunnel-port').value) : null,
      tunnel_user: tunnelOn ? byId('field-tunnel-user').value.trim() : null,
      tunnel_auth_type: tunnelOn ? tunnelAuth : null,
      tunnel_password: tunnelOn && tunnelAuth === 'password' ? byId('field-tunnel-password').value : null,
      tunnel_key_path: tunnelOn && tunnelAuth === 'key' ? byId('field-tunnel-key-path').value.trim() : null,
    },
    blankIsNull,
  );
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
  const button = byId('btn-modal-save');
  button.disabled = true;
  try {
    let serverId = input.id;
    if (serverId !== null) {
      await invoke('db_update_server', { server: input });
    } else {
      const record = await invoke('db_add_server', { server: input });
      serverId = record.id;
      // The server now exists: a retry after a later failure must update it, not add it again.
      byId('field-id').value = String(serverId);
      byId('modal-title').textContent = '서버 편집';
    }
    const previous = state.serverUsers.filter((u) => u.server_id === serverId);
    await replaceExtraUsers(serverId, previous, catalogueState.pendingExtraUsers || []);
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
    catalogueState.groups.push(group);
    populateGroupSelect();
    byId('field-group').value = String(group.id);
  } catch (err) {
    console.error('그룹 추가 실패:', err);
  }
}

// Asks, closes the server's terminal tabs, deletes the server and reloads.
export async function confirmDeleteServer(server) {
  const ok = await confirmDialog(`"${server.name}" 서버를 삭제하시겠습니까?`, '삭제');
  if (!ok) return;
  handed.closeTerminals(server.id);
  try {
    await invoke('db_delete_server', { id: server.id });
    await reloadCatalogue();
  } catch (err) {
    console.error('서버 삭제 실패:', err);
  }
}

// ---- login picker ----

let pickerCallback = null;

// Shows the server's own login and then its extra logins; a choice hides the picker and hands
// the login to `callback`.
export function showUserPicker(server, callback) {
  byId('user-picker-title').textContent = `${server.name ?? ''} — 사용자 선택`;
  const list = byId('user-picker-list');
  list.replaceChildren();
  const choices = [
    { label: '기본', creds: ownLogin(server) },
    ...state.serverUsers.filter((u) => u.server_id === server.id).map((u) => ({ label: u.label, creds: u })),
  ];
  for (const choice of choices) {
    const btn = el('button', 'user-picker-item');
    btn.type = 'button';
    btn.append(
      el('span', 'user-picker-label', choice.label ?? ''),
      el('span', 'user-picker-user', choice.creds.user ?? ''),
      el(
        'span',
        choice.creds.auth_type === 'key' ? 'user-picker-kind key' : 'user-picker-kind',
        authLabel(choice.creds.auth_type),
      ),
    );
    btn.addEventListener('click', () => {
      const cb = pickerCallback;
      hideUserPicker();
      if (cb) cb(choice.creds);
    });
    list.appendChild(btn);
  }
  pickerCallback = callback;
  byId('user-picker-overlay').classList.remove('hidden');
}

export function hideUserPicker() {
  pickerCallback = null;
  byId('user-picker-overlay').classList.add('hidden');
}

// ---- set-up ----

// Builds the three dialogs once and wires them; `openTerminal(server)`, `openSftp(server)` and
// `closeTerminals(serverId)` are handed over by main.js.
export function initServerEditor({ openTerminal, openSftp, closeTerminals, openServices }) {
  if (byId('conn-overlay')) return;
  handed.openTerminal = openTerminal;
  handed.openSftp = openSftp;
  handed.closeTerminals = closeTerminals;
  const conn = overlay('conn-overlay', CONN_TEMPLATE);
  overlay('modal-overlay', SERVER_TEMPLATE);
  const picker = overlay('user-picker-overlay', PICKER_TEMPLATE);

  conn.addEventListener('click', (e) => {
    if (e.target === conn) closeConnDialog();
  });
  byId('conn-close').addEventListener('click', closeConnDialog);
  byId('btn-conn-edit').addEventListener(
    'click',
    connAction((s) => openServerModal(s)),
  );
  byId('btn-conn-sftp').addEventListener(
    'click',
    connAction((s) => handed.openSftp(s)),
  );
  byId('btn-conn-connect').addEventListener(
    'click',
    connAction((s) => handed.openTerminal(s)),
  );
  byId('btn-conn-services').addEventListener(
    'click',
    connAction((s) => openServices(s)),
  );

  byId('modal-close').addEventListener('click', closeServerModal);
  byId('btn-modal-cancel').addEventListener('click', closeServerModal);
  byId('btn-modal-save').addEventListener('click', saveServer);
  byId('btn-new-group').addEventListener('click', addGroupFromEditor);
  byId('btn-browse-key').addEventListener('click', () => browseKeyInto('field-key-path', 'SSH 키 파일 선택'));
  byId('btn-browse-tunnel-key').addEventListener('click', () =>
    browseKeyInto('field-tunnel-key-path', '터널 SSH 키 파일 선택'),
  );
  byId('btn-euf-browse').addEventListener('click', () => browseKeyInto('euf-key-path', 'SSH 키 파일 선택'));
  byId('field-tunnel-enabled').addEventListener('change', (e) => {
    byId('tunnel-fields').classList.toggle('hidden', !e.target.checked);
  });
  const onRadio = (name, toggle) => {
    for (const r of document.querySelectorAll(`input[name="${name}"]`))
      r.addEventListener('change', () => toggle(radioValue(name)));
  };
  onRadio('auth_type', toggleAuthFields);
  onRadio('tunnel_auth_type', toggleTunnelAuthFields);
  onRadio('euf_auth_type', toggleEufFields);
  byId('btn-add-extra-user').addEventListener('click', () => openExtraUserForm(null));
  byId('btn-euf-cancel').addEventListener('click', () => byId('extra-user-form').classList.add('hidden'));
  byId('btn-euf-save').addEventListener('click', saveExtraUserForm);

  picker.addEventListener('click', (e) => {
    if (e.target === picker) hideUserPicker();
  });
  byId('user-picker-close').addEventListener('click', hideUserPicker);
}
