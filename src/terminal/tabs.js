// Terminal tabs, the first tab kind: one emulator per session, opened for a server with
// openTab, started with connect_server and ended with disconnect_server when the tab closes.
// What the session prints is output.js; what the user pastes or types through an input method,
// text-input.js; how terminals look, appearance.js; the tab records, tab-state.js. Other
// features reach in only through what main.js hands them (openTab, closeServerTerminals, the
// drop questions of drop-target.js) and the bus ("terminal-opened", "tabs-changed").
import { invoke } from '../base/bridge.js';
import { state } from '../base/state.js';
import { emit } from '../base/bus.js';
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
  paneExists,
  placeNewTab,
} from '../workspace/tabs.js';
import { wireTabButton } from '../workspace/tab-drag.js';
import { createEmulator, attachCopyKey, fitTerminal, tellSessionSize } from './emulator.js';
import { attachCustomScrollbar } from './scrollbar.js';
import { attachTextInput } from './text-input.js';
import { termSettings, applyTerminalSurface } from './appearance.js';
import { outputFields, flushHeldOutput, watchOutputHold, stopOutputHold } from './output.js';
import { terminalTabs, terminalState } from './tab-state.js';

const KIND = 'terminal';
const paneOf = (tab) => tab.paneId || 1;
const isTerminalTabKey = (key) => typeof key === 'number' && terminalTabs.has(key);

// Handed over by main.js: shows the login picker for a server with extra logins.
let pickLogin = null;

function buildTitleHtml(server, creds) {
  let html = esc(server.name);
  if (creds) {
    html += ` <span class="tab-user-badge">${esc(creds.label || creds.user)}</span>`;
  }
  let others = 0;
  for (const tab of terminalTabs.values()) if (tab.server.id === server.id) others++;
  if (others > 0) html += ` <span class="tab-session-num">#${others + 1}</span>`;
  return html;
}

function buildDropOverlay() {
  const overlay = el('div', 'term-drop-overlay');
  const msg = el('div', 'term-drop-msg');
  msg.append(el('div', 'term-drop-icon', '⬆'), document.createTextNode('SFTP로 업로드'));
  overlay.appendChild(msg);
  return overlay;
}

// xterm.js stops drawing a terminal that is not displayed, and applies a resize made meanwhile
// to its drawing only once it sees the terminal displayed again; its viewport takes the old
// height for the new rows before that, and keeps it: the terminal stays scrolled up by the rows
// the resize took, and what is printed below stays out of view until the user scrolls (a hidden
// tab dragged into a smaller pane). So a terminal that comes into view is scrolled to its newest
// rows and its cursor on the next frame, once the emulator has seen it displayed; a viewport
// that still cannot reach the bottom measures itself again on a scroll within its old range.
function scrollToNewestRows(term) {
  term.scrollToBottom();
  const buffer = term.buffer.active;
  if (buffer.viewportY === buffer.baseY) return;
  term.scrollToTop();
  term.scrollToBottom();
}

function showNewestRowsWhenDisplayed(term) {
  const observer = new IntersectionObserver(
    (entries) => {
      if (entries[entries.length - 1].isIntersecting) requestAnimationFrame(() => scrollToNewestRows(term));
    },
    { threshold: 0 },
  );
  observer.observe(term.element);
  return observer;
}

// Opens a terminal tab for the server, in the pane of the active terminal tab (else pane 1),
// with the given login, else the picked one when the server has extra logins, else its own.
// Resolves once the tab exists and its connect_server has answered.
export async function openTab(server, userCreds = null, initialCmd = null) {
  if (!userCreds && state.serverUsers.some((u) => u.server_id === server.id)) {
    pickLogin(server, (creds) => openTab(server, creds, initialCmd));
    return;
  }
  const creds = userCreds || ownLogin(server);
  terminalState.sessionCounter += 1;
  const sessionId = terminalState.sessionCounter;
  const titleHtml = buildTitleHtml(server, userCreds);

  let paneId = isTerminalTabKey(state.activeTabId) ? paneOf(terminalTabs.get(state.activeTabId)) : 1;
  if (!paneExists(paneId)) paneId = 1;

  const tabEl = el('div', 'tab');
  tabEl.innerHTML = buildTabMarkup({ prefixIcon: '⌘', prefixText: 'ssh', titleHtml });
  wireTabButton(tabEl, sessionId);

  const containerEl = el('div', 'xterm-instance');
  applyTerminalSurface(containerEl, termSettings);
  containerEl.appendChild(buildDropOverlay());
  placeNewTab(paneId, tabEl, containerEl);

  const { term, fitAddon, unicode11Addon } = createEmulator(termSettings, {
    allowTransparency: true,
    lineHeight: 1.3,
    scrollback: 1000,
  });
  const tab = {
    term,
    fitAddon,
    unicode11Addon,
    tabEl,
    containerEl,
    server,
    sessionId,
    paneId,
    _displayWatch: null,
    _sessionSize: null, // the size the session was last given
    ...outputFields(),
  };
  terminalTabs.set(sessionId, tab);
  activateTab(sessionId);
  hidePlaceholder(paneId);

  containerEl.addEventListener('mousedown', () => {
    state.activeTabId = sessionId;
    term.focus();
  });
  attachCopyKey(term);
  term.onData((data) => {
    invoke('write_to_server', { id: sessionId, data }).catch(() => {});
  });
  term.onResize(() => tellSessionSize(tab));

  emit('terminal-opened', server);

  // Opened once the content is displayed, so that the emulator measures its font correctly.
  await new Promise((resolve) => requestAnimationFrame(resolve));
  if (!terminalTabs.has(sessionId)) return;
  term.open(containerEl);
  attachTextInput(term, containerEl);
  tab._displayWatch = showNewestRowsWhenDisplayed(term);
  attachCustomScrollbar(containerEl, term);
  fitTerminal(tab); // not laid out: the default size
  let started = false;
  // Commands run in the order they are sent: a resize sent while this one is answered reaches
  // the session it starts.
  tab._sessionSize = { cols: term.cols, rows: term.rows };
  try {
    await invoke('connect_server', {
      id: sessionId,
      ...connectArgs(server, creds),
      cols: term.cols,
      rows: term.rows,
    });
    started = true;
  } catch (err) {
    tab._sessionSize = null;
    if (terminalTabs.has(sessionId)) {
      term.write(`\r\n\x1b[31m연결 실패: ${err === null || err === undefined ? '' : String(err)}\x1b[0m\r\n`);
    }
  }
  if (initialCmd && terminalTabs.has(sessionId)) tab._pendingCmd = initialCmd;
  if (started && terminalTabs.has(sessionId)) watchOutputHold(tab);
  emit('tabs-changed');
  // Not when the user has gone to another tab while the session started.
  if (terminalTabs.has(sessionId) && state.activeTabId === sessionId) term.focus();
}

// Closes every terminal tab of the server (deleting a server does so).
export function closeServerTerminals(serverId) {
  const ids = [...terminalTabs.entries()].filter(([, t]) => t.server && t.server.id === serverId).map(([id]) => id);
  for (const id of ids) closeTab(id);
}

// ---- the tab kind ----

function cursorOff(tab) {
  if (tab.term.element) tab.term.options.cursorBlink = false;
}

// Shows the tab in its pane: every terminal button is unmarked, the cursor blinks only in this
// tab, and on the next frame it is fitted (its session told a changed size), given what it held
// while hidden, and focused when the user asked for it; not when it was hidden again by then,
// when what it held stays held for its next show.
function showTerminal(tabId, { takeFocus = true } = {}) {
  const tab = terminalTabs.get(tabId);
  const paneId = paneOf(tab);
  for (const other of terminalTabs.values()) {
    other.tabEl.classList.remove('active');
    if (paneOf(other) !== paneId) continue;
    const shown = other === tab;
    other.containerEl.classList.toggle('active', shown);
    if (other.term.element) other.term.options.cursorBlink = shown ? !!termSettings.cursorBlink : false;
  }
  tab.tabEl.classList.add('active');
  requestAnimationFrame(() => {
    if (!terminalTabs.has(tabId) || !tab.containerEl.classList.contains('active')) return;
    fitTerminal(tab);
    flushHeldOutput(tab);
    if (takeFocus && tab.term.element) tab.term.focus();
  });
}

// Another kind's tab is shown in the pane: its terminals are unmarked and stop blinking.
function hideTerminals(paneId) {
  for (const tab of terminalTabs.values()) {
    if (paneOf(tab) !== paneId) continue;
    tab.tabEl.classList.remove('active');
    tab.containerEl.classList.remove('active');
    cursorOff(tab);
  }
}

function firstTerminalIn(paneId) {
  for (const t of terminalTabs.values()) if (paneOf(t) === paneId) return t;
  return null;
}

// Ends the session and removes the tab. When it was the active tab, the first terminal of its
// pane takes over; a pane other than 1 left without terminals shows its placeholder, and then
// the first terminal of pane 1, else the first tab of another kind, else the dashboard is shown.
// A tab that ended on its own leaves the keyboard with nothing (its text area is gone): the tab
// shown next does not take it, so keys typed for the ended session reach no other one.
function closeTerminal(tabId, { ended = false } = {}) {
  const how = { takeFocus: !ended };
  const tab = terminalTabs.get(tabId);
  invoke('disconnect_server', { id: tabId }).catch(() => {});
  stopOutputHold(tab);
  if (tab._displayWatch) tab._displayWatch.disconnect();
  if (tab._pendingCmdTimer) clearTimeout(tab._pendingCmdTimer);
  tab.term.dispose();
  tab.tabEl.remove();
  tab.containerEl.remove();
  terminalTabs.delete(tabId);
  const paneId = paneOf(tab);

  if (state.activeTabId === tabId) {
    state.activeTabId = null;
    const samePane = firstTerminalIn(paneId);
    if (samePane) {
      activateTab(samePane.sessionId, how);
    } else if (paneId !== 1) {
      showPlaceholder(paneId);
      const inPane1 = firstTerminalIn(1);
      const other = openTabs().find((t) => t.kind !== KIND);
      if (inPane1) activateTab(inPane1.sessionId, how);
      else if (other) activateTab(other.key, how);
      else showPlaceholder(1);
    } else {
      showPlaceholder(1);
    }
  } else if (paneId !== 1 && !firstTerminalIn(paneId)) {
    showPlaceholder(paneId);
  }
}

const terminalKind = {
  owns: (key) => (typeof key === 'number' ? terminalTabs.get(key) : undefined),
  tabs: () => terminalTabs.entries(),
  activate: showTerminal,
  deactivate: hideTerminals,
  close: closeTerminal,
  move: (tabId, paneId, activated) => {
    if (!activated) cursorOff(terminalTabs.get(tabId));
  },
  paneMenu: true,
};

// Registers the kind (main.js does this first, so terminal tabs come first in every walk) and
// takes `pickLogin(server, onPicked)`, which shows the login picker.
export function initTerminalTabs(handed) {
  pickLogin = handed.pickLogin;
  registerTabKind(KIND, terminalKind);
}
