// Terminal tabs: one terminal emulator per session, started with connect_server, fed by
// "pty-output" (held back while the tab is hidden), ended on "server-disconnected".
import { invoke, listen } from './bridge.js';
import { state } from './state.js';
import {
  Xterm, FitAddon, Unicode11Addon, esc, buildTabMarkup, hidePlaceholder, showPlaceholder,
} from './shell.js';
import { recordConnection } from './dashboard.js';
import { startTabDrag, sftpTabHooks } from './panes.js';
import {
  termSettings, setTermSettings, saveTermSettings, applySettingsToAllTabs, buildTermTheme,
  applyTerminalSurface, attachCustomScrollbar,
} from './terminal-settings.js';
import { setTreeItemConnecting, syncTreeStatus } from './server-tree.js';
import { showUserPicker } from './server-editor.js';

// Output held for a hidden tab is capped (newest kept) so a flood never grows without bound.
export const OFFSCREEN_LIMIT = 262144;
// The emulator refuses writes (and loses them) once 50 MB wait unparsed, so a shown tab hands
// it at most this much at a time; output arriving faster waits in a backlog capped like the
// hidden buffer. The backlog only drops text that would scroll past the 1000-line scrollback.
const WRITE_HIGH_WATER = 1 << 20;
const CLOSE_DELAY_MS = 1500;
const PENDING_CMD_QUIET_MS = 300;

const isTerminalTabKey = (key) => typeof key === 'number' && state.tabs.has(key);

export function applyUnicode11Addon(term) {
  if (!Unicode11Addon || typeof Unicode11Addon.Unicode11Addon !== 'function') return null;
  try {
    const addon = new Unicode11Addon.Unicode11Addon();
    term.loadAddon(addon);
    term.unicode.activeVersion = '11';
    return addon;
  } catch (err) {
    console.warn('Unicode11 addon activation failed:', err);
    return null;
  }
}

function buildTitleHtml(server, creds) {
  let html = esc(server.name);
  if (creds) {
    html += ` <span class="tab-user-badge">${esc(creds.label || creds.user)}</span>`;
  }
  let others = 0;
  for (const tab of state.tabs.values()) if (tab.server.id === server.id) others++;
  if (others > 0) html += ` <span class="tab-session-num">#${others + 1}</span>`;
  return html;
}

function buildDropOverlay() {
  const overlay = document.createElement('div');
  overlay.className = 'term-drop-overlay';
  const msg = document.createElement('div');
  msg.className = 'term-drop-msg';
  const icon = document.createElement('div');
  icon.className = 'term-drop-icon';
  icon.textContent = '⬆';
  msg.append(icon, document.createTextNode('SFTP로 업로드'));
  overlay.appendChild(msg);
  return overlay;
}

function connectArgs(sessionId, server, creds, term) {
  const orNull = (v) => (v === undefined ? null : v);
  return {
    id: sessionId,
    host: server.host,
    port: server.port,
    user: creds.user,
    authType: creds.auth_type,
    password: orNull(creds.password),
    keyPath: orNull(creds.key_path),
    tunnelEnabled: !!server.tunnel_enabled,
    tunnelHost: orNull(server.tunnel_host),
    tunnelPort: orNull(server.tunnel_port),
    tunnelUser: orNull(server.tunnel_user),
    tunnelAuthType: orNull(server.tunnel_auth_type),
    tunnelPassword: orNull(server.tunnel_password),
    tunnelKeyPath: orNull(server.tunnel_key_path),
    cols: term.cols,
    rows: term.rows,
  };
}

export async function openTab(server, userCreds = null, initialCmd = null) {
  if (!userCreds && state.serverUsers.some((u) => u.server_id === server.id)) {
    showUserPicker(server, (creds) => openTab(server, creds, initialCmd));
    return;
  }
  const creds = userCreds || {
    label: null,
    user: server.user,
    auth_type: server.auth_type,
    password: server.password ?? null,
    key_path: server.key_path ?? null,
  };
  state.sessionCounter += 1;
  const sessionId = state.sessionCounter;
  const titleHtml = buildTitleHtml(server, userCreds);

  let paneId = isTerminalTabKey(state.activeTabId)
    ? (state.tabs.get(state.activeTabId).paneId || 1) : 1;
  if (!state.panes.has(paneId)) paneId = 1;
  const pane = state.panes.get(paneId);

  const tabEl = document.createElement('div');
  tabEl.className = 'tab';
  tabEl.innerHTML = buildTabMarkup({ prefixIcon: '⌘', prefixText: 'ssh', titleHtml });
  tabEl.addEventListener('mousedown', (e) => {
    if (e.button === 0 && !e.target.closest('.tab-close')) startTabDrag(e, sessionId);
  });
  tabEl.addEventListener('click', (e) => {
    if (e.target.closest('.tab-close')) { closeTab(sessionId); return; }
    if (state.tabDragOccurred) { state.tabDragOccurred = false; return; }
    activateTab(sessionId);
  });
  pane.tabBarEl.appendChild(tabEl);

  const containerEl = document.createElement('div');
  containerEl.className = 'xterm-instance';
  applyTerminalSurface(containerEl, termSettings);
  containerEl.appendChild(buildDropOverlay());
  pane.containerEl.appendChild(containerEl);

  const term = new Xterm({
    allowProposedApi: true,
    allowTransparency: true,
    theme: buildTermTheme(termSettings.bgColor, termSettings.bgOpacity),
    fontFamily: termSettings.fontFamily,
    fontSize: termSettings.fontSize,
    cursorStyle: termSettings.cursorStyle,
    cursorBlink: termSettings.cursorBlink,
    lineHeight: 1.3,
    scrollback: 1000,
  });
  const fitAddon = new FitAddon.FitAddon();
  term.loadAddon(fitAddon);
  const unicode11Addon = applyUnicode11Addon(term);

  const tab = {
    term, fitAddon, unicode11Addon, tabEl, containerEl, server, sessionId, paneId,
    _offscreenBuf: null, _pendingCmd: null, _pendingCmdTimer: null,
    _inFlight: 0, _backlog: null, _dropped: 0, // flow control towards the emulator
  };
  state.tabs.set(sessionId, tab);
  activateTab(sessionId);
  hidePlaceholder(paneId);

  containerEl.addEventListener('mousedown', () => {
    state.activeTabId = sessionId;
    term.focus();
  });
  term.onData((data) => {
    invoke('write_to_server', { id: sessionId, data }).catch(() => {});
  });

  recordConnection(server);
  setTreeItemConnecting(server.id);

  await new Promise((resolve) => requestAnimationFrame(resolve));
  if (!state.tabs.has(sessionId)) return;
  term.open(containerEl);
  attachCustomScrollbar(containerEl, term);
  try { fitAddon.fit(); } catch (_) { /* not laid out: keep the default size */ }
  try {
    await invoke('connect_server', connectArgs(sessionId, server, creds, term));
  } catch (err) {
    if (state.tabs.has(sessionId)) {
      term.write(`\r\n\x1b[31m연결 실패: ${err === null || err === undefined ? '' : String(err)}\x1b[0m\r\n`);
    }
  }
  if (initialCmd && state.tabs.has(sessionId)) tab._pendingCmd = initialCmd;
  syncTreeStatus();
  if (state.tabs.has(sessionId)) term.focus();
}

export function activateTab(tabId) {
  state.activeTabId = tabId;
  const tab = state.tabs.get(tabId);
  const paneId = (tab && tab.paneId) || 1;

  if (paneId === 1) {
    for (const id of ['server-list-panel', 'service-list-panel', 'network-panel']) {
      document.getElementById(id)?.classList.remove('active');
    }
    document.querySelectorAll('#terminal-tabs .tab-servers-tab, #terminal-tabs .tab-services-tab, #terminal-tabs .tab-network-tab')
      .forEach((b) => b.classList.remove('active'));
    if (state.networkAnimFrame !== null) {
      cancelAnimationFrame(state.networkAnimFrame);
      state.networkAnimFrame = null;
    }
  }
  hidePlaceholder(paneId);

  for (const sftp of state.sftpTabs.values()) {
    if (!sftp.tabEl || (sftp.paneId || 1) !== paneId) continue;
    sftp.tabEl.classList.remove('active');
    sftp.containerEl?.classList.remove('active');
  }
  for (const other of state.tabs.values()) {
    other.tabEl.classList.remove('active');
    if ((other.paneId || 1) !== paneId) continue;
    const shown = other === tab;
    other.containerEl.classList.toggle('active', shown);
    if (other.term.element) other.term.options.cursorBlink = shown ? !!termSettings.cursorBlink : false;
  }
  if (tab) {
    tab.tabEl.classList.add('active');
    requestAnimationFrame(() => {
      if (!state.tabs.has(tabId)) return;
      try { tab.fitAddon.fit(); } catch (_) { /* not opened yet */ }
      if (tab._offscreenBuf) {
        const held = tab._offscreenBuf;
        tab._offscreenBuf = null;
        feedTerminal(tab, held);
      }
      if (tab.term.element) tab.term.focus();
    });
  }
  syncTreeStatus();
}

function firstTabInPane(paneId) {
  for (const t of state.tabs.values()) if ((t.paneId || 1) === paneId) return t;
  return null;
}

export function closeTab(tabId) {
  const tab = state.tabs.get(tabId);
  if (!tab) return;
  invoke('disconnect_server', { id: tabId }).catch(() => {});
  if (tab._pendingCmdTimer) clearTimeout(tab._pendingCmdTimer);
  tab.term.dispose();
  tab.tabEl.remove();
  tab.containerEl.remove();
  state.tabs.delete(tabId);
  const paneId = tab.paneId || 1;

  if (state.activeTabId === tabId) {
    state.activeTabId = null;
    const samePane = firstTabInPane(paneId);
    if (samePane) {
      activateTab(samePane.sessionId);
    } else if (paneId !== 1) {
      showPlaceholder(paneId);
      const inPane1 = firstTabInPane(1);
      const sftp = [...state.sftpTabs.values()].find((s) => s.tabEl);
      if (inPane1) activateTab(inPane1.sessionId);
      else if (sftp && sftpTabHooks.activate) sftpTabHooks.activate(sftp.server.id);
      else showPlaceholder(1);
    } else {
      showPlaceholder(1);
    }
  } else if (paneId !== 1 && !firstTabInPane(paneId)) {
    showPlaceholder(paneId);
  }
  syncTreeStatus();
}

const capped = (text) => (text.length > OFFSCREEN_LIMIT ? text.slice(text.length - OFFSCREEN_LIMIT) : text);

function writeNow(tab, text) {
  tab._inFlight += text.length;
  tab.term.write(text, () => {
    tab._inFlight -= text.length;
    if (!tab._backlog || tab._inFlight >= WRITE_HIGH_WATER / 2 || !state.tabs.has(tab.sessionId)) return;
    const backlog = tab._backlog;
    tab._backlog = null;
    if (tab.containerEl.classList.contains('active')) writeNow(tab, backlog);
    else tab._offscreenBuf = capped(backlog + (tab._offscreenBuf || ''));
  });
}

// Hands output to a shown tab's emulator, keeping the emulator's unparsed share bounded.
function feedTerminal(tab, text) {
  if (!text) return;
  if (tab._backlog !== null || tab._inFlight >= WRITE_HIGH_WATER) {
    const total = (tab._backlog || '').length + text.length;
    if (total > OFFSCREEN_LIMIT) tab._dropped += total - OFFSCREEN_LIMIT;
    tab._backlog = capped((tab._backlog || '') + text);
    return;
  }
  writeNow(tab, text);
}

// The shell hands every handler {event, id, payload}.
function onPtyOutput(ev) {
  const payload = ev && ev.payload;
  const tab = payload && state.tabs.get(payload.id);
  if (!tab) return;
  const data = payload.data;
  if (tab.containerEl.classList.contains('active')) {
    if (tab._offscreenBuf) {
      const held = tab._offscreenBuf;
      tab._offscreenBuf = null;
      feedTerminal(tab, held + data);
    } else {
      feedTerminal(tab, data);
    }
  } else {
    tab._offscreenBuf = capped((tab._offscreenBuf || '') + data);
  }
  if (tab._pendingCmd) {
    if (tab._pendingCmdTimer) clearTimeout(tab._pendingCmdTimer);
    tab._pendingCmdTimer = setTimeout(() => {
      const cmd = tab._pendingCmd;
      tab._pendingCmd = null;
      tab._pendingCmdTimer = null;
      if (cmd && state.tabs.has(tab.sessionId)) {
        invoke('write_to_server', { id: tab.sessionId, data: `${cmd}\n` }).catch(() => {});
      }
    }, PENDING_CMD_QUIET_MS);
  }
}

function onServerDisconnected(ev) {
  const id = ev && ev.payload;
  const tab = state.tabs.get(id);
  if (!tab) return;
  const notice = '\r\n\x1b[33m[연결 종료]\x1b[0m\r\n';
  if (tab._backlog !== null) feedTerminal(tab, notice); // after the output still waiting
  else tab.term.write(notice);
  setTimeout(() => closeTab(id), CLOSE_DELAY_MS);
}

function onFontSizeKey(e) {
  if (!e.metaKey) return;
  let size = termSettings.fontSize;
  if (e.key === '+' || e.key === '=') size = Math.min(32, size + 1);
  else if (e.key === '-') size = Math.max(8, size - 1);
  else return;
  e.preventDefault();
  const next = { ...termSettings, fontSize: size };
  setTermSettings(next);
  saveTermSettings(next);
  applySettingsToAllTabs(next);
}

// Installs the two event subscriptions and the font-size shortcut (once, at script load).
export function initTerminalTabs() {
  listen('pty-output', onPtyOutput);
  listen('server-disconnected', onServerDisconnected);
  window.addEventListener('keydown', onFontSizeKey);
}
