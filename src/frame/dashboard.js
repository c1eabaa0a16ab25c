// The dashboard, pane 1's placeholder: the recent connections kept under "kestrom_recent" (the
// last five servers a terminal was opened for, newest first), drawn as cards that open a
// terminal again. It records on "terminal-opened" and redraws on "placeholder-shown".
import { state } from '../base/state.js';
import { on } from '../base/bus.js';
import { el, byId } from '../base/dom.js';
import { isLocalHost } from '../base/connection.js';
import { relativeTime } from './format.js';

export const RECENT_KEY = 'kestrom_recent';
export const RECENT_LIMIT = 5;

// Handed over by main.js: opens a terminal tab for a server.
let openTerminal = null;

const isRecentEntry = (e) => e !== null && typeof e === 'object' && Number.isFinite(e.id) && Number.isFinite(e.ts);

// The stored list; a value that does not parse or is not a list reads as absent, and an entry
// that is not {id, ts} is skipped, so one bad entry does not cost the others.
export function loadRecent() {
  try {
    const list = JSON.parse(localStorage.getItem(RECENT_KEY) ?? '[]');
    if (Array.isArray(list)) return list.filter(isRecentEntry);
  } catch (_) {
    /* unreadable: treated as empty */
  }
  return [];
}

export function recordConnection(server) {
  const list = loadRecent().filter((e) => e.id !== server.id);
  list.unshift({ id: server.id, ts: Date.now() });
  try {
    localStorage.setItem(RECENT_KEY, JSON.stringify(list.slice(0, RECENT_LIMIT)));
  } catch (_) {
    /* storage full or unavailable: the list is only a convenience */
  }
}

export function clearRecent() {
  localStorage.removeItem(RECENT_KEY);
}

// A text the style sheet may cut short, with the whole of it in the tooltip.
function cutText(tag, className, text) {
  const node = el(tag, className, text);
  node.title = text;
  return node;
}

function buildRecentCard(entry, server) {
  const card = el('div', 'recent-card');
  card.appendChild(el('div', 'recent-card-icon', isLocalHost(server.host) ? '💻' : '🖥'));
  const info = el('div', 'recent-card-info');
  info.appendChild(cutText('div', 'recent-card-name', server.name));
  const meta = el('div', 'recent-card-meta');
  meta.appendChild(cutText('span', 'recent-card-addr', `${server.user}@${server.host}:${server.port}`));
  if (server.group_name) meta.appendChild(cutText('span', 'recent-card-group', server.group_name));
  info.appendChild(meta);
  card.appendChild(info);
  card.appendChild(el('span', 'recent-card-time', relativeTime(entry.ts)));
  const btn = el('button', 'recent-card-connect', '연결');
  btn.addEventListener('click', (e) => {
    e.stopPropagation();
    openTerminal(server);
  });
  card.appendChild(btn);
  card.addEventListener('click', () => openTerminal(server));
  return card;
}

// The empty note leaves the document while cards are shown, so it is kept here.
let emptyNote = null;

export function renderDashboard() {
  const list = byId('recent-list');
  emptyNote = emptyNote || byId('recent-empty');
  const empty = emptyNote;
  const clearBtn = byId('btn-clear-recent');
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

// `openTerminal(server)` is handed over by main.js.
export function initDashboard(handed) {
  openTerminal = handed.openTerminal;
  byId('btn-clear-recent').addEventListener('click', () => {
    clearRecent();
    renderDashboard();
  });
  on('terminal-opened', recordConnection);
  on('placeholder-shown', (paneId) => {
    if (paneId === 1) renderDashboard();
  });
}
