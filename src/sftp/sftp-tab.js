// The SFTP tab kind: one tab per server ("s:" and the server id), opened for a login, shown in
// a pane beside the terminals, closed by its close mark, by a reopen with another login or by
// the end of its own connection. Registers itself with the workspace's tab registry, which
// activates, moves and closes it; the connection itself goes through connections.js.
import { invoke, listen } from '../base/bridge.js';
import { state } from '../base/state.js';
import { esc, el } from '../base/dom.js';
import { connectArgs, ownLogin } from '../base/connection.js';
import {
  registerTabKind,
  openTabs,
  activateTab,
  closeTab,
  buildTabMarkup,
  hidePlaceholder,
  showPlaceholder,
  tabPaneOf,
  tabKindOf,
  paneExists,
  placeNewTab,
} from '../workspace/tabs.js';
import { wireTabButton } from '../workspace/tab-drag.js';
import { sftpTabs, sftpTabId, entryOf, isTab, connections, setRemoteStatus } from './tab-state.js';
import { sftpNavigate, localNavigate, showRemoteError } from './file-pane.js';
import { showToast } from './toasts.js';

const KIND = 'sftp';
const paneOf = (entry) => entry.paneId || 1;
const idOfKey = (key) => (typeof key === 'string' && key.startsWith('s:') ? Number(key.slice(2)) : null);

// Handed over by main.js: the login picker of a server with extra logins.
let pickLogin = null;

// The login of a tab: the picked one, else the server's own (label null).
export function normalizeSftpCreds(server, login = null) {
  if (!login) return ownLogin(server);
  return {
    label: login.label ?? null,
    user: login.user,
    auth_type: login.auth_type,
    password: login.password ?? null,
    key_path: login.key_path ?? null,
  };
}

export function sameSftpCreds(a, b) {
  if (!a || !b) return false;
  return (
    a.user === b.user &&
    a.auth_type === b.auth_type &&
    (a.password ?? null) === (b.password ?? null) &&
    (a.key_path ?? null) === (b.key_path ?? null)
  );
}

// The 14 keys of sftp_connect for a server and a login (the jump host is always the server's).
export const sftpConnectArgs = (server, creds) => ({ id: server.id, ...connectArgs(server, creds) });

// The pane of the active tab when it is a terminal or an SFTP tab, else pane 1.
function choosePane() {
  const key = state.activeTabId;
  const kindOfActive = tabKindOf(key);
  const paneId = kindOfActive === 'terminal' || kindOfActive === KIND ? tabPaneOf(key) : 1;
  return paneId && paneExists(paneId) ? paneId : 1;
}

function buildTabButton(server, creds) {
  const tabEl = el('div', 'tab sftp-tab');
  const titleHtml = `${esc(server.name)} <span class="tab-user-badge">${esc(creds.label || creds.user)}</span>`;
  tabEl.innerHTML = buildTabMarkup({ prefixIcon: '⇄', prefixText: 'sftp', titleHtml });
  wireTabButton(tabEl, sftpTabId(server.id));
  return tabEl;
}

function buildContent(serverId) {
  const containerEl = el('div', 'sftp-container');
  containerEl.dataset.serverId = String(serverId);
  containerEl.appendChild(document.getElementById('sftp-tpl').content.cloneNode(true));
  return containerEl;
}

// Opens the server's SFTP tab, or activates the open one with the same login, or replaces it.
export async function openSftpTab(server, login = null) {
  if (!login && state.serverUsers.some((u) => u.server_id === server.id)) {
    pickLogin(server, (picked) => openSftpTab(server, picked));
    return;
  }
  const creds = normalizeSftpCreds(server, login);
  const id = server.id;
  const open = entryOf(id);
  if (isTab(open)) {
    if (sameSftpCreds(open.creds, creds)) {
      activateTab(sftpTabId(id));
      return;
    }
    closeSftpTab(id);
  }
  const paneId = choosePane();
  const entry = {
    tabEl: buildTabButton(server, creds),
    containerEl: buildContent(id),
    server,
    creds,
    paneId,
    currentPath: '/',
    localPath: '',
    remoteSelected: new Map(),
    localSelected: new Map(),
    _progressTimer: null,
    _progressToast: null,
  };
  placeNewTab(paneId, entry.tabEl, entry.containerEl);
  sftpTabs.delete(id); // a temporary entry of a drop upload gives way (keeping its upload)
  sftpTabs.set(id, entry);
  activateTab(sftpTabId(id));
  hidePlaceholder(paneId);

  invoke('local_home').then(
    (home) => {
      if (entryOf(id) === entry) localNavigate(id, home);
    },
    () => {},
  );

  setRemoteStatus(id, '연결 중...');
  try {
    await connections.connect(id, sftpConnectArgs(server, creds), entry);
  } catch (err) {
    if (entryOf(id) !== entry) return;
    setRemoteStatus(id, `연결 실패: ${String(err ?? '')}`);
    showRemoteError(id, String(err ?? ''));
    return;
  }
  if (entryOf(id) === entry) await sftpNavigate(id, '/');
}

// Closes the server's SFTP tab through the registry; `ended` when its connection ended by itself.
export function closeSftpTab(serverId, { ended = false } = {}) {
  if (isTab(entryOf(serverId))) closeTab(sftpTabId(serverId), { ended });
}

// ---- the tab kind ----

function showSftp(key) {
  const entry = entryOf(idOfKey(key));
  const paneId = paneOf(entry);
  for (const other of sftpTabs.values()) {
    if (!isTab(other) || paneOf(other) !== paneId) continue;
    other.tabEl.classList.toggle('active', other === entry);
    other.containerEl.classList.toggle('active', other === entry);
  }
}

function hideSftp(paneId) {
  for (const entry of sftpTabs.values()) {
    if (!isTab(entry) || paneOf(entry) !== paneId) continue;
    entry.tabEl.classList.remove('active');
    entry.containerEl.classList.remove('active');
  }
}

// Ends the tab; when it was the active one, the last tab left in its pane (terminals first,
// then SFTP tabs, each in opening order) takes over, else the pane shows its placeholder. A tab
// that ended on its own gives the one shown next no keyboard (a terminal would take the keys
// typed meanwhile).
function closeSftp(key, { ended = false } = {}) {
  const id = idOfKey(key);
  const entry = entryOf(id);
  connections.release(id, entry);
  clearTimeout(entry._progressTimer);
  entry.tabEl.remove();
  entry.containerEl.remove();
  sftpTabs.delete(id);
  if (state.activeTabId !== key) return;
  state.activeTabId = null;
  const left = openTabs(paneOf(entry)).filter((t) => t.kind === 'terminal' || t.kind === KIND);
  if (left.length) activateTab(left[left.length - 1].key, { takeFocus: !ended });
  else showPlaceholder(paneOf(entry));
}

const sftpKind = {
  owns: (key) => {
    const entry = entryOf(idOfKey(key));
    return isTab(entry) ? entry : undefined;
  },
  tabs: () => [...sftpTabs.entries()].filter(([, e]) => isTab(e)).map(([id, e]) => [sftpTabId(id), e]),
  activate: showSftp,
  deactivate: hideSftp,
  close: closeSftp,
  move: () => {},
  paneMenu: false,
};

// An end the page did not cause closes the tab whose connection it was, with a notice.
function onSftpDisconnected(ev) {
  const id = ev && ev.payload;
  const owner = connections.ended(id);
  if (!owner || !isTab(owner) || entryOf(id) !== owner) return;
  showToast('SFTP 연결이 끊어졌습니다.', { type: 'error', duration: 3000 });
  closeSftpTab(id, { ended: true });
}

export function initSftpTabs(handed) {
  pickLogin = handed.pickLogin;
  registerTabKind(KIND, sftpKind);
  listen('sftp-disconnected', onSftpDisconnected);
}
