// Dashboard (pane 1's placeholder): recent connections, the build version, the update
// badge, and the document and window title.
import { invoke } from './bridge.js';
import { state } from './state.js';
import { APP_NAME, currentShellWindow } from './shell.js';
import { openTab } from './terminal-tabs.js';

export const RECENT_KEY = 'kestrom_recent';
export const RECENT_LIMIT = 5;
export const GROUP_COLLAPSE_KEY = 'kestrom_group_collapsed';

export async function initAppTitle() {
  let version = '1.0.0.1';
  let buildDate = 'unknown';
  try { version = String(await invoke('app_build_version')); } catch (_) { /* keep default */ }
  try { buildDate = String(await invoke('app_build_date')); } catch (_) { /* keep default */ }

  const title = `${APP_NAME} ${version}`;
  document.title = title;
  const versionLine = document.querySelector('.dashboard-version');
  if (versionLine) versionLine.textContent = `v${version.split('.').slice(0, 3).join('.')} · Orbelin`;
  const aboutVersion = document.querySelector('.about-version');
  if (aboutVersion) aboutVersion.textContent = `Version ${version}`;
  const aboutDate = document.querySelector('.about-build-date');
  if (aboutDate) {
    aboutDate.textContent = buildDate === 'unknown' ? 'Build date unknown' : `Build date ${buildDate}`;
  }

  try {
    const win = currentShellWindow();
    if (win && typeof win.setTitle === 'function') await win.setTitle(title);
  } catch (_) { /* the page's grant does not include retitling the window */ }

  checkForUpdate(version);
}

function versionPart(text) {
  const t = text.trim();
  if (t === '') return 0;
  return /^[0-9]+$/.test(t) ? Number(t) : NaN;
}

export function compareVersions(a, b) {
  const pa = String(a).split('.').map(versionPart);
  const pb = String(b).split('.').map(versionPart);
  const n = Math.max(pa.length, pb.length);
  for (let i = 0; i < n; i++) {
    const x = i < pa.length ? pa[i] : 0;
    const y = i < pb.length ? pb[i] : 0;
    if (x > y) return 1;
    if (x < y) return -1;
  }
  return 0;
}

export async function checkForUpdate(currentVersion) {
  try {
    const body = await invoke('fetch_remote_version');
    const parsed = JSON.parse(body);
    const ver = parsed !== null && typeof parsed === 'object' ? parsed.ver : undefined;
    if (typeof ver !== 'string' || ver === '') return;
    if (compareVersions(ver, currentVersion) !== 1) return;
    const badge = document.getElementById('dashboard-update-badge');
    if (!badge) return;
    badge.textContent = `새 버전 ${ver} 이용가능합니다. 관리자에게 문의하세요.`;
    badge.classList.remove('hidden');
  } catch (_) { /* every failure of the check is silent */ }
}

const isRecentEntry = (e) => e !== null && typeof e === 'object' &&
  Number.isFinite(e.id) && Number.isFinite(e.ts);

// The stored list; a value that does not parse or is not a list of {id, ts} reads as absent.
export function loadRecent() {
  try {
    const list = JSON.parse(localStorage.getItem(RECENT_KEY) ?? '[]');
    if (Array.isArray(list) && list.every(isRecentEntry)) return list;
  } catch (_) { /* unreadable: treated as empty */ }
  return [];
}

export function recordConnection(server) {
  const list = loadRecent().filter((e) => e.id !== server.id);
  list.unshift({ id: server.id, ts: Date.now() });
  try {
    localStorage.setItem(RECENT_KEY, JSON.stringify(list.slice(0, RECENT_LIMIT)));
  } catch (_) { /* storage full or unavailable: the list is only a convenience */ }
}

export function clearRecent() {
  localStorage.removeItem(RECENT_KEY);
}

export function relativeTime(ts) {
  const m = Math.floor((Date.now() - ts) / 60000);
  if (m < 1) return '방금';
  if (m < 60) return `${m}분 전`;
  const h = Math.floor(m / 60);
  if (h < 24) return `${h}시간 전`;
  const d = Math.floor(h / 24);
  if (d < 7) return `${d}일 전`;
  return new Date(ts).toLocaleDateString('ko-KR', { month: 'short', day: 'numeric' });
}

const isLocalHost = (host) => host === '127.0.0.1' || host === 'localhost';

function div(className, text) {
  const n = document.createElement('div');
  n.className = className;
  if (text !== undefined) n.textContent = text;
  return n;
}

function buildRecentCard(entry, server) {
  const card = div('recent-card');
  card.appendChild(div('recent-card-icon', isLocalHost(server.host) ? '💻' : '🖥'));
  const info = div('recent-card-info');
  info.appendChild(div('recent-card-name', server.name));
  const meta = div('recent-card-meta');
  const addr = document.createElement('span');
  addr.className = 'recent-card-addr';
  addr.textContent = `${server.user}@${server.host}:${server.port}`;
  meta.appendChild(addr);
  if (server.group_name) {
    const group = document.createElement('span');
    group.className = 'recent-card-group';
    group.textContent = server.group_name;
    meta.appendChild(group);
  }
  info.appendChild(meta);
  card.appendChild(info);
  const time = document.createElement('span');
  time.className = 'recent-card-time';
  time.textContent = relativeTime(entry.ts);
  card.appendChild(time);
  const btn = document.createElement('button');
  btn.className = 'recent-card-connect';
  btn.textContent = '연결';
  btn.addEventListener('click', (e) => { e.stopPropagation(); openTab(server); });
  card.appendChild(btn);
  card.addEventListener('click', () => openTab(server));
  return card;
}

// The empty note leaves the document while cards are shown, so it is kept here.
let emptyNote = null;

export function renderDashboard() {
  const list = document.getElementById('recent-list');
  emptyNote = emptyNote || document.getElementById('recent-empty');
  const empty = emptyNote;
  const clearBtn = document.getElementById('btn-clear-recent');
  if (!list || !empty || !clearBtn) return;
  const pairs = [];
  for (const entry of loadRecent()) {
    const server = state.servers.find((s) => s.id === entry.id);
    if (server) pairs.push([entry, server]);
  }
  if (pairs.length === 0) {
    list.replaceChildren(empty);
    empty.classList.remove('hidden');
    clearBtn.style.visibility = 'hidden';
    return;
  }
  clearBtn.style.visibility = 'visible';
  list.replaceChildren(...pairs.map(([entry, server]) => buildRecentCard(entry, server)));
}

export function initDashboard() {
  document.getElementById('btn-clear-recent').addEventListener('click', () => {
    clearRecent();
    renderDashboard();
  });
}
