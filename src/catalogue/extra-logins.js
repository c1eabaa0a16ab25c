// The server editor's extra logins: the list and the small form that edit the buffer
// `catalogueState.pendingExtraUsers`, and saving that buffer with the server.
import { invoke } from '../base/bridge.js';
import { el, byId } from '../base/dom.js';
import { blankIsNull } from '../base/connection.js';
import { catalogueState } from './catalogue-state.js';
import { authLabel, radioValue, setRadio, toggleEufFields } from './form.js';

function button(className, title, text, action) {
  const b = el('button', className, text);
  b.type = 'button';
  b.title = title;
  b.addEventListener('click', action);
  return b;
}

export function renderExtraUsersList() {
  const list = byId('extra-users-list');
  list.replaceChildren();
  const entries = catalogueState.pendingExtraUsers || [];
  if (entries.length === 0) {
    list.appendChild(el('div', 'extra-users-empty', '추가 사용자가 없습니다.'));
    return;
  }
  entries.forEach((entry, idx) => {
    const row = el('div', 'extra-user-item');
    row.append(
      el('span', 'extra-user-label', entry.label ?? ''),
      el('span', 'extra-user-user', entry.user ?? ''),
      el('span', entry.auth_type === 'key' ? 'extra-user-kind key' : 'extra-user-kind', authLabel(entry.auth_type)),
      button('extra-user-btn', '편집', '✎', () => openExtraUserForm(idx)),
      button('extra-user-btn danger', '삭제', '✕', () => {
        catalogueState.pendingExtraUsers.splice(idx, 1);
        renderExtraUsersList();
      }),
    );
    list.appendChild(row);
  });
}

export function openExtraUserForm(idx) {
  const entry = idx === null || idx === undefined ? null : catalogueState.pendingExtraUsers[idx];
  byId('euf-idx').value = entry ? String(idx) : '';
  byId('euf-label').value = entry?.label ?? '';
  byId('euf-user').value = entry?.user ?? '';
  byId('euf-password').value = entry?.password ?? '';
  byId('euf-key-path').value = entry?.key_path ?? '';
  setRadio('euf_auth_type', entry?.auth_type || 'password');
  toggleEufFields(radioValue('euf_auth_type'));
  byId('extra-user-form').classList.remove('hidden');
  byId('euf-label').focus();
}

export function saveExtraUserForm() {
  const label = byId('euf-label').value.trim();
  const user = byId('euf-user').value.trim();
  if (!label || !user) {
    alert('표시명과 사용자명은 필수입니다.');
    return;
  }
  const authType = radioValue('euf_auth_type');
  const entry = {
    label,
    user,
    auth_type: authType,
    password: authType === 'password' ? blankIsNull(byId('euf-password').value) : null,
    key_path: authType === 'key' ? blankIsNull(byId('euf-key-path').value.trim()) : null,
  };
  const idxText = byId('euf-idx').value;
  const idx = idxText === '' ? -1 : Number(idxText);
  if (idx >= 0 && idx < catalogueState.pendingExtraUsers.length) {
    catalogueState.pendingExtraUsers[idx] = { ...catalogueState.pendingExtraUsers[idx], ...entry };
  } else {
    catalogueState.pendingExtraUsers.push(entry);
  }
  renderExtraUsersList();
  byId('extra-user-form').classList.add('hidden');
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

export class ExtraUsersSaveError {
  constructor(error, restored) {
    this.error = error;
    this.restored = restored;
  }
}

// Extra logins are saved by deleting them all and adding each again. When an add fails part-way,
// the stored set is put back as it was before the save (the page still holds it), so a failed
// save never loses logins; the failure is thrown on with what could not be restored.
export async function replaceExtraUsers(serverId, previous, wanted) {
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
