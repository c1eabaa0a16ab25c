// Panes and columns of the work area: splitting, closing, moving tabs between panes (tab
// drags, edge drop zones, the tab menu), divider drags, and refitting the shown terminals.
import { invoke } from './bridge.js';
import { state } from './state.js';
import { showPlaceholder } from './shell.js';
import { activateTab } from './terminal-tabs.js';

export const EDGE_DROP_PX = 70;
export const THRESHOLD = 6;
export const LERP = 0.18;

// The SFTP tabs register their activation here when they exist; until then no SFTP tab
// can be in a pane and every walk over `sftpTabs` finds nothing.
export const sftpTabHooks = { activate: null };
function activateSftp(serverId) {
  if (sftpTabHooks.activate) sftpTabHooks.activate(serverId);
}

const paneOf = (record) => record.paneId || 1;

// ---- Edge zones ----

export function _getEdgeDrop(x, y) {
  const r = document.getElementById('pane-area').getBoundingClientRect();
  if (x >= r.right - EDGE_DROP_PX) return 'right';
  if (y >= r.bottom - EDGE_DROP_PX) return 'bottom';
  return null;
}

let edgeOverlay = null;

export function _showEdgeOverlay(edge) {
  if (!edgeOverlay) {
    edgeOverlay = document.createElement('div');
    edgeOverlay.className = 'edge-drop-overlay';
    document.body.appendChild(edgeOverlay);
  }
  edgeOverlay.setAttribute('data-edge', edge);
}

export function _hideEdgeOverlay() {
  if (edgeOverlay) edgeOverlay.remove();
  edgeOverlay = null;
}

// ---- Fitting ----

function fitAndReport(tab) {
  try { tab.fitAddon.fit(); } catch (_) { return; }
  invoke('resize_server', { id: tab.sessionId, cols: tab.term.cols, rows: tab.term.rows })
    .catch(() => {});
}

export function fitAllTabs() {
  for (const tab of state.tabs.values()) {
    if (tab.containerEl.classList.contains('active')) fitAndReport(tab);
  }
}

function scheduleFitEveryTab() {
  for (const tab of state.tabs.values()) {
    requestAnimationFrame(() => {
      if (!state.tabs.has(tab.sessionId)) return;
      try { tab.fitAddon.fit(); } catch (_) { /* hidden: nothing to fit */ }
    });
  }
}

// ---- Pane elements and creation ----

export function createDockPaneElements(paneId) {
  const dockEl = document.createElement('div');
  dockEl.className = 'dock-pane';
  dockEl.id = `dock-pane-${paneId}`;
  dockEl.setAttribute('data-pane-id', String(paneId));

  const tabBarEl = document.createElement('div');
  tabBarEl.className = 'terminal-tabs';
  tabBarEl.setAttribute('data-pane-id', String(paneId));
  const closeBtn = document.createElement('button');
  closeBtn.className = 'tab-btn-split pane-close-btn';
  closeBtn.title = '패널 닫기';
  closeBtn.textContent = '✕';
  closeBtn.addEventListener('click', () => destroyPane(paneId));
  tabBarEl.appendChild(closeBtn);

  const body = document.createElement('div');
  body.className = 'pane-body';
  const containerEl = document.createElement('div');
  containerEl.className = 'terminal-container';
  containerEl.setAttribute('data-pane-id', String(paneId));
  containerEl.style.display = 'none';
  const placeholderEl = document.createElement('div');
  placeholderEl.className = 'pane-empty';
  placeholderEl.innerHTML = '탭을 우클릭 → <b>이 패널로 이동</b>';
  body.append(containerEl, placeholderEl);
  dockEl.append(tabBarEl, body);
  return { dockEl, tabBarEl, containerEl, placeholderEl };
}

function wireTabBar(tabBarEl) {
  tabBarEl.addEventListener('mousedown', tabBarRightClick);
  tabBarEl.addEventListener('contextmenu', (e) => e.preventDefault());
}

function finishNewPane(paneId, els) {
  wireTabBar(els.tabBarEl);
  if (window._paneResizeObserver) window._paneResizeObserver.observe(els.containerEl);
  showPlaceholder(paneId);
  scheduleFitEveryTab();
}

export function createPane() {
  const colId = ++state.colCounter;
  const paneId = ++state.paneCounter;
  const dividerEl = document.createElement('div');
  dividerEl.className = 'pane-divider';
  const colEl = document.createElement('div');
  colEl.className = 'pane-column';
  colEl.id = `pane-col-${colId}`;
  colEl.setAttribute('data-col-id', String(colId));
  const els = createDockPaneElements(paneId);
  colEl.appendChild(els.dockEl);
  const area = document.getElementById('pane-area');
  area.append(dividerEl, colEl);
  state.columns.set(colId, { el: colEl, dividerEl });
  state.panes.set(paneId, { ...els, rowDividerEl: null, colId });
  setupColDivider(dividerEl, colId);
  finishNewPane(paneId, els);
  return paneId;
}

export function createPaneBelow(sourcePaneId) {
  const source = state.panes.get(sourcePaneId);
  const column = source && state.columns.get(source.colId);
  if (!column) return null;
  const paneId = ++state.paneCounter;
  const rowDividerEl = document.createElement('div');
  rowDividerEl.className = 'pane-row-divider';
  const els = createDockPaneElements(paneId);
  column.el.append(rowDividerEl, els.dockEl);
  state.panes.set(paneId, { ...els, rowDividerEl, colId: source.colId });
  setupRowDivider(rowDividerEl, paneId);
  finishNewPane(paneId, els);
  return paneId;
}

// ---- Closing a pane ----

export function destroyPane(paneId) {
  if (paneId === 1) return;
  const pane = state.panes.get(paneId);
  if (!pane) return;
  const key = state.activeTabId;
  const activeTerm = typeof key === 'number' && state.tabs.has(key) &&
    paneOf(state.tabs.get(key)) === paneId ? key : null;
  const sftpKeyId = typeof key === 'string' && key.startsWith('s:') ? Number(key.slice(2)) : null;
  const activeSftp = sftpKeyId !== null && state.sftpTabs.get(sftpKeyId)?.tabEl &&
    paneOf(state.sftpTabs.get(sftpKeyId)) === paneId ? sftpKeyId : null;

  for (const tab of [...state.tabs.values()]) {
    if (paneOf(tab) === paneId) placeTab(tab, 1, false, true);
  }
  for (const sftp of [...state.sftpTabs.values()]) {
    if (sftp.tabEl && paneOf(sftp) === paneId) placeTab(sftp, 1, false, false);
  }

  if (pane.rowDividerEl) pane.rowDividerEl.remove();
  pane.dockEl.remove();
  if (window._paneResizeObserver) window._paneResizeObserver.unobserve(pane.containerEl);
  state.panes.delete(paneId);
  const colId = pane.colId;
  const colLeft = [...state.panes.values()].some((p) => p.colId === colId);
  if (!colLeft && colId !== 1) {
    const col = state.columns.get(colId);
    if (col) {
      col.dividerEl?.remove();
      col.el.remove();
    }
    state.columns.delete(colId);
  } else if (colLeft) {
    // The pane that is now on top of its column keeps no divider above it.
    const first = state.columns.get(colId)?.el.firstElementChild;
    if (first && first.classList.contains('pane-row-divider')) {
      first.remove();
      for (const p of state.panes.values()) if (p.rowDividerEl === first) p.rowDividerEl = null;
    }
  }
  document.getElementById('pane-col-1').style.width = '';
  document.getElementById('pane-col-1').style.flex = '';

  if (activeTerm !== null) activateTab(activeTerm);
  else if (activeSftp !== null) activateSftp(activeSftp);
  requestAnimationFrame(fitAllTabs);
}

// ---- Moving tabs ----

// Puts a tab's header and content into the target pane; without activation it is unmarked.
function placeTab(record, targetPane, doActivate, isTerminal) {
  const target = state.panes.get(targetPane);
  record.paneId = targetPane;
  target.tabBarEl.appendChild(record.tabEl);
  target.containerEl.appendChild(record.containerEl);
  if (!doActivate) {
    record.tabEl.classList.remove('active');
    record.containerEl.classList.remove('active');
    if (isTerminal && record.term.element) record.term.options.cursorBlink = false;
  }
}

function settleSourcePane(sourcePane) {
  const terms = [...state.tabs.values()].filter((t) => paneOf(t) === sourcePane);
  const sftps = [...state.sftpTabs.values()].filter((s) => s.tabEl && paneOf(s) === sourcePane);
  if (terms.length) activateTab(terms[terms.length - 1].sessionId);
  else if (sftps.length) activateSftp(sftps[sftps.length - 1].server.id);
  else if (sourcePane !== 1) destroyPane(sourcePane);
  else showPlaceholder(1);
}

export function moveTabToPane(tabId, targetPane, doActivate = true) {
  const tab = state.tabs.get(tabId);
  if (!tab || paneOf(tab) === targetPane || !state.panes.has(targetPane)) return;
  const source = paneOf(tab);
  placeTab(tab, targetPane, doActivate, true);
  settleSourcePane(source);
  if (doActivate) activateTab(tabId);
}

export function moveSftpTabToPane(serverId, targetPane, doActivate = true) {
  const sftp = state.sftpTabs.get(serverId);
  if (!sftp || !sftp.tabEl || paneOf(sftp) === targetPane || !state.panes.has(targetPane)) return;
  const source = paneOf(sftp);
  placeTab(sftp, targetPane, doActivate, false);
  settleSourcePane(source);
  if (doActivate) activateSftp(serverId);
}

// ---- Tab drags ----

function tabBarAt(x, y) {
  const hit = document.elementFromPoint(x, y);
  const bar = hit && hit.closest('.terminal-tabs[data-pane-id]');
  return bar || null;
}

function lowerPartPaneAt(x, y) {
  for (const [id, pane] of state.panes) {
    const r = pane.dockEl.getBoundingClientRect();
    if (x < r.left || x > r.right || y < r.top || y > r.bottom) continue;
    const barBottom = pane.tabBarEl.getBoundingClientRect().bottom;
    if (y > barBottom && y > r.top + 0.6 * r.height) return id;
  }
  return null;
}

function clearDropMarks() {
  for (const pane of state.panes.values()) {
    pane.tabBarEl.classList.remove('drop-zone', 'drop-over');
    pane.dockEl.classList.remove('drop-bottom');
  }
  _hideEdgeOverlay();
}

function runTabDrag(e, headerEl, ownPane, move) {
  const start = { x: e.clientX, y: e.clientY };
  let pointer = { ...start };
  let ghost = null;
  let ghostPos = null;
  let frame = null;

  const animate = () => {
    ghostPos.x += (pointer.x + 14 - ghostPos.x) * LERP;
    ghostPos.y += (pointer.y - 18 - ghostPos.y) * LERP;
    ghost.style.left = `${ghostPos.x}px`;
    ghost.style.top = `${ghostPos.y}px`;
    frame = requestAnimationFrame(animate);
  };

  const begin = () => {
    ghost = headerEl.cloneNode(true);
    ghost.classList.add('tab-drag-ghost');
    ghostPos = { x: pointer.x + 14, y: pointer.y - 18 };
    ghost.style.left = `${ghostPos.x}px`;
    ghost.style.top = `${ghostPos.y}px`;
    document.body.appendChild(ghost);
    requestAnimationFrame(() => ghost.classList.add('shown'));
    for (const pane of state.panes.values()) pane.tabBarEl.classList.add('drop-zone');
    frame = requestAnimationFrame(animate);
  };

  const markTarget = (x, y) => {
    const edge = _getEdgeDrop(x, y);
    let bar = null;
    let lowerPane = null;
    if (edge) {
      _showEdgeOverlay(edge);
    } else {
      _hideEdgeOverlay();
      bar = tabBarAt(x, y);
      if (!bar) lowerPane = lowerPartPaneAt(x, y);
    }
    for (const [id, pane] of state.panes) {
      pane.tabBarEl.classList.toggle('drop-over', pane.tabBarEl === bar);
      pane.dockEl.classList.toggle('drop-bottom', id === lowerPane);
    }
  };

  const onMove = (ev) => {
    pointer = { x: ev.clientX, y: ev.clientY };
    if (!ghost) {
      if (Math.abs(pointer.x - start.x) < THRESHOLD && Math.abs(pointer.y - start.y) < THRESHOLD) return;
      begin();
    }
    markTarget(pointer.x, pointer.y);
  };

  const onUp = (ev) => {
    document.removeEventListener('mousemove', onMove);
    document.removeEventListener('mouseup', onUp);
    if (!ghost) return;
    cancelAnimationFrame(frame);
    // The click that may follow this release is swallowed by the flag; clearing it right
    // after the release keeps a release whose click never comes from eating the next one.
    state.tabDragOccurred = true;
    setTimeout(() => { state.tabDragOccurred = false; }, 0);
    const g = ghost;
    g.classList.remove('shown');
    setTimeout(() => g.remove(), 120);

    const x = ev.clientX;
    const y = ev.clientY;
    const edge = _getEdgeDrop(x, y);
    const bar = edge ? null : tabBarAt(x, y);
    const lowerPane = edge || bar ? null : lowerPartPaneAt(x, y);
    clearDropMarks();
    if (edge === 'right') {
      move(createPane());
    } else if (edge === 'bottom') {
      const id = createPaneBelow(ownPane());
      if (id !== null) move(id);
    } else if (bar) {
      const target = Number(bar.getAttribute('data-pane-id'));
      if (state.panes.has(target)) move(target);
    } else if (lowerPane !== null) {
      const id = createPaneBelow(lowerPane);
      if (id !== null) move(id);
    }
  };

  document.addEventListener('mousemove', onMove);
  document.addEventListener('mouseup', onUp);
}

export function startTabDrag(e, sessionId) {
  const tab = state.tabs.get(sessionId);
  if (!tab) return;
  runTabDrag(e, tab.tabEl, () => paneOf(tab), (target) => moveTabToPane(sessionId, target));
}

export function startSftpTabDrag(e, serverId) {
  const sftp = state.sftpTabs.get(serverId);
  if (!sftp || !sftp.tabEl) return;
  runTabDrag(e, sftp.tabEl, () => paneOf(sftp), (target) => moveSftpTabToPane(serverId, target));
}

// ---- Dividers ----

function dividerDrag(e, dividerEl, onMoveDelta) {
  e.preventDefault();
  dividerEl.classList.add('dragging');
  let pending = false;
  const onMove = (ev) => {
    onMoveDelta(ev);
    if (!pending) {
      pending = true;
      requestAnimationFrame(() => { pending = false; fitAllTabs(); });
    }
  };
  const onUp = () => {
    dividerEl.classList.remove('dragging');
    document.removeEventListener('mousemove', onMove);
    document.removeEventListener('mouseup', onUp);
    fitAllTabs();
  };
  document.addEventListener('mousemove', onMove);
  document.addEventListener('mouseup', onUp);
}

export function setupColDivider(dividerEl, rightColId) {
  dividerEl.addEventListener('mousedown', (e) => {
    e.preventDefault();
    const area = document.getElementById('pane-area');
    const cols = [...area.children].filter((c) => c.classList.contains('pane-column'));
    const right = cols.findIndex((c) => c.id === `pane-col-${rightColId}`);
    if (right <= 0) return;
    const left = cols[right - 1];
    const x0 = e.clientX;
    const w0 = left.getBoundingClientRect().width;
    const dividers = [...area.children].filter((c) => c.classList.contains('pane-divider'));
    const usable = area.getBoundingClientRect().width -
      dividers.reduce((sum, d) => sum + d.getBoundingClientRect().width, 0);
    dividerDrag(e, dividerEl, (ev) => {
      const width = Math.max(200, Math.min(usable - 200 * (state.columns.size - 1), w0 + ev.clientX - x0));
      left.style.flex = 'none';
      left.style.width = `${width}px`;
    });
  });
}

export function setupRowDivider(dividerEl, belowPaneId) {
  dividerEl.addEventListener('mousedown', (e) => {
    e.preventDefault();
    const below = state.panes.get(belowPaneId);
    const column = below && state.columns.get(below.colId);
    if (!column) return;
    const docks = [...column.el.children].filter((c) => c.classList.contains('dock-pane'));
    const idx = docks.indexOf(below.dockEl);
    if (idx <= 0) return;
    const upper = docks[idx - 1];
    const y0 = e.clientY;
    const h0 = upper.getBoundingClientRect().height;
    const rowDividers = [...column.el.children].filter((c) => c.classList.contains('pane-row-divider'));
    const usable = column.el.getBoundingClientRect().height -
      rowDividers.reduce((sum, d) => sum + d.getBoundingClientRect().height, 0);
    dividerDrag(e, dividerEl, (ev) => {
      const height = Math.max(100, Math.min(usable - 100, h0 + ev.clientY - y0));
      upper.style.flex = 'none';
      upper.style.height = `${height}px`;
    });
  });
}

// ---- Tab menu ----

export function hideTabCtxMenu() {
  document.getElementById('tab-ctx-menu').classList.add('hidden');
  state.tabCtxTarget = null;
}

export function showTabCtxMenu(x, y, tabId) {
  const tab = state.tabs.get(tabId);
  if (!tab) return;
  state.tabCtxTarget = tabId;
  const menu = document.getElementById('tab-ctx-menu');
  menu.querySelectorAll('.ctx-dynamic').forEach((n) => n.remove());
  const add = (text, action) => {
    const item = document.createElement('div');
    item.className = 'context-item ctx-dynamic';
    item.textContent = text;
    item.addEventListener('click', (e) => {
      e.stopPropagation();
      action();
      hideTabCtxMenu();
    });
    menu.appendChild(item);
  };
  for (const pid of state.panes.keys()) {
    if (pid !== paneOf(tab)) add(`↔ 패널 ${pid}로 이동`, () => moveTabToPane(tabId, pid));
  }
  add('+ 오른쪽 새 패널로 이동', () => moveTabToPane(tabId, createPane()));
  add('+ 아래 새 패널로 이동', () => {
    const id = createPaneBelow(paneOf(tab));
    if (id !== null) moveTabToPane(tabId, id);
  });
  menu.classList.remove('hidden');
  menu.style.left = `${Math.min(x, window.innerWidth - 170)}px`;
  menu.style.top = `${Math.min(y, window.innerHeight - 40)}px`;
}

export function tabBarRightClick(e) {
  if (e.button !== 2) return;
  const header = e.target.closest('.tab');
  if (!header) return;
  e.preventDefault();
  for (const [id, tab] of state.tabs) {
    if (tab.tabEl === header) { showTabCtxMenu(e.clientX, e.clientY, id); return; }
  }
}

export function initPanes() {
  wireTabBar(document.getElementById('terminal-tabs'));
  document.getElementById('btn-split-pane').addEventListener('click', () => createPane());
  document.addEventListener('click', (e) => {
    if (!e.target.closest('#tab-ctx-menu')) hideTabCtxMenu();
  });
}
