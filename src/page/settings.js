// Sidebar frame (width drag, collapse, its menu), the size observer that refits shown
// terminals, the settings dialog frame and the about dialog.
import { invoke } from './bridge.js';
import { state } from './state.js';
import { renderTerminalSettings, initPreviewTerm } from './terminal-settings.js';

const byId = (id) => document.getElementById(id);

function fitActiveTerminal() {
  const tab = typeof state.activeTabId === 'number' ? state.tabs.get(state.activeTabId) : null;
  if (!tab) return;
  try { tab.fitAddon.fit(); } catch (_) { /* not opened yet */ }
}

export function showSidebarMenu() {
  const r = byId('btn-sidebar-menu').getBoundingClientRect();
  const menu = byId('sidebar-menu');
  menu.style.top = `${r.bottom + 4}px`;
  menu.style.left = `${r.left}px`;
  menu.classList.remove('hidden');
}

export function hideSidebarMenu() {
  byId('sidebar-menu').classList.add('hidden');
}

export function initResizeHandle() {
  const handle = byId('resize-handle');
  const sidebar = document.querySelector('.sidebar');
  let dragging = false;
  let startX = 0;
  let startWidth = 0;
  handle.addEventListener('mousedown', (e) => {
    dragging = true;
    startX = e.clientX;
    startWidth = sidebar.getBoundingClientRect().width;
    handle.classList.add('dragging');
    document.body.style.userSelect = 'none';
    document.body.style.cursor = 'col-resize';
  });
  document.addEventListener('mousemove', (e) => {
    if (!dragging) return;
    const width = Math.max(160, Math.min(400, startWidth + e.clientX - startX));
    sidebar.style.width = `${width}px`;
  });
  document.addEventListener('mouseup', () => {
    if (!dragging) return;
    dragging = false;
    handle.classList.remove('dragging');
    document.body.style.userSelect = '';
    document.body.style.cursor = '';
    fitActiveTerminal();
  });
}

export function initResizeObserver() {
  const observer = new ResizeObserver(() => {
    for (const tab of state.tabs.values()) {
      if (!tab.containerEl.classList.contains('active')) continue;
      try { tab.fitAddon.fit(); } catch (_) { continue; }
      invoke('resize_server', { id: tab.sessionId, cols: tab.term.cols, rows: tab.term.rows })
        .catch(() => {});
    }
  });
  observer.observe(byId('terminal-container'));
  window._paneResizeObserver = observer;
}

// Only the panels that this build has are in the dialog; an unknown name shows the first.
function settingsTabNames() {
  return [...document.querySelectorAll('#settings-overlay .settings-tab')].map((b) => b.dataset.tab);
}

export function switchSettingsTab(name) {
  const names = settingsTabNames();
  const shown = names.includes(name) ? name : names[0];
  document.querySelectorAll('#settings-overlay .settings-tab').forEach((b) => {
    b.classList.toggle('active', b.dataset.tab === shown);
  });
  for (const n of names) byId(`panel-${n}`)?.classList.toggle('hidden', n !== shown);
  if (shown === 'terminal') initPreviewTerm();
}

export function openSettingsModal(tab = 'groups') {
  renderTerminalSettings();
  switchSettingsTab(tab);
  byId('settings-overlay').classList.remove('hidden');
}

export function closeSettingsModal() {
  byId('settings-overlay').classList.add('hidden');
  if (state.previewTerm) {
    state.previewTerm.dispose();
    state.previewTerm = null;
    state.previewFit = null;
  }
}

function initSidebarToggle() {
  const btn = byId('btn-sidebar-toggle');
  btn.addEventListener('click', () => {
    const collapsed = document.querySelector('.app').classList.toggle('sidebar-collapsed');
    btn.textContent = collapsed ? '▶' : '◀';
    btn.title = collapsed ? '서버 목록 열기' : '서버 목록 닫기';
    if (typeof state.activeTabId === 'number') requestAnimationFrame(fitActiveTerminal);
  });
}

function initSidebarMenu() {
  byId('btn-sidebar-menu').addEventListener('click', (e) => {
    e.stopPropagation();
    if (byId('sidebar-menu').classList.contains('hidden')) showSidebarMenu();
    else hideSidebarMenu();
  });
  document.addEventListener('click', () => hideSidebarMenu());
  byId('smenu-settings').addEventListener('click', () => {
    hideSidebarMenu();
    openSettingsModal('groups');
  });
  byId('smenu-about').addEventListener('click', () => {
    hideSidebarMenu();
    byId('about-overlay').classList.remove('hidden');
  });
}

function initDialogs() {
  document.querySelectorAll('#settings-overlay .settings-tab').forEach((b) => {
    b.addEventListener('click', () => switchSettingsTab(b.dataset.tab));
  });
  byId('settings-close').addEventListener('click', closeSettingsModal);
  byId('settings-overlay').addEventListener('click', (e) => {
    if (e.target === e.currentTarget) closeSettingsModal();
  });

  const about = byId('about-overlay');
  byId('about-close').addEventListener('click', () => about.classList.add('hidden'));
  about.addEventListener('click', (e) => {
    if (e.target === e.currentTarget) about.classList.add('hidden');
  });
  byId('about-manual-btn').addEventListener('click', async () => {
    try {
      await invoke('open_user_manual');
    } catch (err) {
      window.alert(`매뉴얼을 열 수 없습니다: ${err === null || err === undefined ? '' : err}`);
    }
  });
}

// Installs the sidebar's and the dialogs' handlers (once, at script load).
export function initSettingsFrame() {
  initSidebarToggle();
  initSidebarMenu();
  initDialogs();
}
