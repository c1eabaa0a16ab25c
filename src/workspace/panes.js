// Panes and columns of the work area: creating and closing panes, moving tabs between them
// (through the tab registry only), the column and row dividers, the tab menu, and the size
// observer of the pane containers. Tab drags are tab-drag.js. What a layout change means for a
// tab's content (terminals refit) is handed in by main.js through initPanes.
import { state } from '../base/state.js';
import { el, byId } from '../base/dom.js';
import { followPointer } from '../ui/drag.js';
import { workspaceState } from './pane-state.js';
import {
  openTabs,
  tabRecord,
  tabPaneOf,
  activateTab,
  tabMoved,
  hasPaneMenu,
  showPlaceholder,
  revealTabHeader,
} from './tabs.js';

// What a layout change asks of the tabs' contents: refit the shown ones at once, or every one
// on the next frame. Both do nothing until initPanes is handed the real ones.
const refit = { shown: () => {}, all: () => {} };

export function fitAllTabs() {
  refit.shown();
}

// ---- room for new panes ----
//
// A column is never narrower than 200 px and a pane never lower than 100 px (styles.css, as are
// the 4 px dividers). A column or pane added where there is no room for it is drawn past the
// window's edge, its close button out of reach: none is made then.
const COLUMN_MIN_PX = 200;
const PANE_MIN_PX = 100;
const DIVIDER_PX = 4;

// The least room one element of a row or column takes: its set size when a divider drag gave it
// one, else the minimum. The set size is what tells: WebKit reads the drag's `flex: none` back as
// "0 0 auto", never as "none".
function leastSize(element, axis, min) {
  if (!element.style[axis]) return min;
  return Math.max(min, element.getBoundingClientRect()[axis]);
}

// True when another column fits at the right end of the work area.
export function newColumnFits() {
  const area = byId('pane-area');
  const columns = childrenOf(area, 'pane-column');
  const taken = columns.reduce((sum, c) => sum + leastSize(c, 'width', COLUMN_MIN_PX), 0);
  const dividers = columns.length * DIVIDER_PX;
  return taken + dividers + COLUMN_MIN_PX <= area.getBoundingClientRect().width;
}

// True when another pane fits at the bottom of that pane's column.
export function newPaneBelowFits(paneId) {
  const pane = workspaceState.panes.get(paneId);
  const column = pane && workspaceState.columns.get(pane.colId);
  if (!column) return false;
  const docks = childrenOf(column.el, 'dock-pane');
  const taken = docks.reduce((sum, d) => sum + leastSize(d, 'height', PANE_MIN_PX), 0);
  return taken + docks.length * DIVIDER_PX + PANE_MIN_PX <= column.el.getBoundingClientRect().height;
}

// ---- pane 1 and new panes ----

// Registers column 1 and pane 1, whose elements are the page's static markup.
export function initPane1() {
  workspaceState.columns.set(1, { el: byId('pane-col-1'), dividerEl: null });
  workspaceState.panes.set(1, {
    tabBarEl: byId('terminal-tabs'),
    containerEl: byId('terminal-container'),
    placeholderEl: byId('dashboard'),
    dockEl: byId('dock-pane-1'),
    rowDividerEl: null,
    colId: 1,
  });
}

export function createDockPaneElements(paneId) {
  const dockEl = el('div', 'dock-pane');
  dockEl.id = `dock-pane-${paneId}`;
  dockEl.setAttribute('data-pane-id', String(paneId));

  // The pane's own button stands beside the tab bar, never inside it (see styles.css).
  const rowEl = el('div', 'pane-tab-row');
  const tabBarEl = el('div', 'terminal-tabs');
  tabBarEl.setAttribute('data-pane-id', String(paneId));
  const closeBtn = el('button', 'tab-btn-split pane-close-btn', '✕');
  closeBtn.title = '패널 닫기';
  closeBtn.addEventListener('click', () => destroyPane(paneId));
  rowEl.append(tabBarEl, closeBtn);

  const body = el('div', 'pane-body');
  const containerEl = el('div', 'terminal-container');
  containerEl.setAttribute('data-pane-id', String(paneId));
  containerEl.style.display = 'none';
  const placeholderEl = el('div', 'pane-empty');
  placeholderEl.innerHTML = '탭을 우클릭 → <b>이 패널로 이동</b>';
  body.append(containerEl, placeholderEl);
  dockEl.append(rowEl, body);
  return { dockEl, tabBarEl, containerEl, placeholderEl };
}

// A plain (vertical) wheel over a full tab bar scrolls it sideways; a sideways wheel or a
// touchpad's sideways swipe scrolls it natively.
const WHEEL_LINE_PX = 40;
function scrollBarByWheel(e) {
  const bar = e.currentTarget;
  if (bar.scrollWidth <= bar.clientWidth || Math.abs(e.deltaY) <= Math.abs(e.deltaX)) return;
  e.preventDefault();
  const unit =
    e.deltaMode === WheelEvent.DOM_DELTA_LINE
      ? WHEEL_LINE_PX
      : e.deltaMode === WheelEvent.DOM_DELTA_PAGE
        ? bar.clientWidth
        : 1;
  bar.scrollLeft += e.deltaY * unit;
}

// Keeps a bar's active tab in view when the bar's width changes (window, sidebar, dividers).
const barResizeObserver = new ResizeObserver((entries) => {
  for (const { target } of entries) {
    const active = target.querySelector(':scope > .tab.active');
    if (active) revealTabHeader(active);
  }
});

// The whole row of a pane's tab bar (its buttons included) keeps the browser's menu away and
// takes the right-button press; the bar itself scrolls.
function wireTabBar(tabBarEl) {
  const rowEl = tabBarEl.closest('.pane-tab-row') || tabBarEl;
  rowEl.addEventListener('mousedown', tabBarRightClick);
  rowEl.addEventListener('contextmenu', (e) => e.preventDefault());
  tabBarEl.addEventListener('wheel', scrollBarByWheel, { passive: false });
  barResizeObserver.observe(tabBarEl);
}

function finishNewPane(paneId, els) {
  wireTabBar(els.tabBarEl);
  if (window._paneResizeObserver) window._paneResizeObserver.observe(els.containerEl);
  showPlaceholder(paneId);
  refit.all();
}

// A new column at the right end with one empty pane; null when it does not fit.
export function createPane() {
  if (!newColumnFits()) return null;
  const colId = ++workspaceState.colCounter;
  const paneId = ++workspaceState.paneCounter;
  const dividerEl = el('div', 'pane-divider');
  const colEl = el('div', 'pane-column');
  colEl.id = `pane-col-${colId}`;
  colEl.setAttribute('data-col-id', String(colId));
  const els = createDockPaneElements(paneId);
  colEl.appendChild(els.dockEl);
  byId('pane-area').append(dividerEl, colEl);
  workspaceState.columns.set(colId, { el: colEl, dividerEl });
  workspaceState.panes.set(paneId, { ...els, rowDividerEl: null, colId });
  setupColDivider(dividerEl, colId);
  finishNewPane(paneId, els);
  return paneId;
}

// A new empty pane at the bottom of that pane's column; null when it does not fit.
export function createPaneBelow(sourcePaneId) {
  const source = workspaceState.panes.get(sourcePaneId);
  const column = source && workspaceState.columns.get(source.colId);
  if (!column || !newPaneBelowFits(sourcePaneId)) return null;
  const paneId = ++workspaceState.paneCounter;
  const rowDividerEl = el('div', 'pane-row-divider');
  const els = createDockPaneElements(paneId);
  column.el.append(rowDividerEl, els.dockEl);
  workspaceState.panes.set(paneId, { ...els, rowDividerEl, colId: source.colId });
  setupRowDivider(rowDividerEl, paneId);
  finishNewPane(paneId, els);
  return paneId;
}

// ---- closing a pane ----

export function destroyPane(paneId) {
  if (paneId === 1) return;
  const pane = workspaceState.panes.get(paneId);
  if (!pane) return;
  const active = tabPaneOf(state.activeTabId) === paneId ? state.activeTabId : null;

  for (const { key, record } of openTabs(paneId)) placeTab(key, record, 1, false);

  if (pane.rowDividerEl) pane.rowDividerEl.remove();
  pane.dockEl.remove();
  barResizeObserver.unobserve(pane.tabBarEl);
  if (window._paneResizeObserver) window._paneResizeObserver.unobserve(pane.containerEl);
  workspaceState.panes.delete(paneId);
  const colId = pane.colId;
  const colLeft = [...workspaceState.panes.values()].some((p) => p.colId === colId);
  if (!colLeft && colId !== 1) {
    const col = workspaceState.columns.get(colId);
    if (col) {
      col.dividerEl?.remove();
      col.el.remove();
    }
    workspaceState.columns.delete(colId);
  } else if (colLeft) {
    // The pane that is now on top of its column keeps no divider above it.
    const first = workspaceState.columns.get(colId)?.el.firstElementChild;
    if (first && first.classList.contains('pane-row-divider')) {
      first.remove();
      for (const p of workspaceState.panes.values()) if (p.rowDividerEl === first) p.rowDividerEl = null;
    }
  }
  byId('pane-col-1').style.width = '';
  byId('pane-col-1').style.flex = '';

  // At once, not in a frame, so that it cannot land after a click made in the meantime.
  if (active !== null) activateTab(active);
  requestAnimationFrame(fitAllTabs);
}

// ---- moving tabs ----

// Puts a tab's header and content into the target pane; without activation it is unmarked.
function placeTab(key, record, targetPane, doActivate) {
  const target = workspaceState.panes.get(targetPane);
  record.paneId = targetPane;
  target.tabBarEl.appendChild(record.tabEl);
  target.containerEl.appendChild(record.containerEl);
  if (!doActivate) {
    record.tabEl.classList.remove('active');
    record.containerEl.classList.remove('active');
  }
  tabMoved(key, targetPane, doActivate);
}

// A pane a tab left shows its last remaining tab of the first kind (in registration order)
// that still has one there; an emptied pane closes, or for pane 1 shows the dashboard.
function settleSourcePane(sourcePane) {
  const left = openTabs(sourcePane);
  if (left.length) {
    const ofFirstKind = left.filter((t) => t.kind === left[0].kind);
    activateTab(ofFirstKind[ofFirstKind.length - 1].key);
  } else if (sourcePane !== 1) {
    destroyPane(sourcePane);
  } else {
    showPlaceholder(1);
  }
}

// Moves any kind's tab; the move activates it unless doActivate is false.
export function moveTabToPane(key, targetPane, doActivate = true) {
  const record = tabRecord(key);
  const source = tabPaneOf(key);
  if (!record || source === targetPane || !workspaceState.panes.has(targetPane)) return;
  placeTab(key, record, targetPane, doActivate);
  settleSourcePane(source);
  if (doActivate) activateTab(key);
}

// ---- dividers ----

function dividerDrag(e, dividerEl, onMoveDelta) {
  e.preventDefault();
  dividerEl.classList.add('dragging');
  let pending = false;
  followPointer(
    (ev) => {
      onMoveDelta(ev);
      if (!pending) {
        pending = true;
        requestAnimationFrame(() => {
          pending = false;
          fitAllTabs();
        });
      }
    },
    () => {
      dividerEl.classList.remove('dragging');
      fitAllTabs();
    },
  );
}

// The children of `parent` that carry `className`, and their total size along one axis.
function childrenOf(parent, className) {
  return [...parent.children].filter((c) => c.classList.contains(className));
}
const totalSize = (els, axis) => els.reduce((sum, d) => sum + d.getBoundingClientRect()[axis], 0);

export function setupColDivider(dividerEl, rightColId) {
  dividerEl.addEventListener('mousedown', (e) => {
    e.preventDefault();
    const area = byId('pane-area');
    const cols = childrenOf(area, 'pane-column');
    const right = cols.findIndex((c) => c.id === `pane-col-${rightColId}`);
    if (right <= 0) return;
    const left = cols[right - 1];
    const x0 = e.clientX;
    const w0 = left.getBoundingClientRect().width;
    const usable = area.getBoundingClientRect().width - totalSize(childrenOf(area, 'pane-divider'), 'width');
    dividerDrag(e, dividerEl, (ev) => {
      const width = Math.max(200, Math.min(usable - 200 * (workspaceState.columns.size - 1), w0 + ev.clientX - x0));
      left.style.flex = 'none';
      left.style.width = `${width}px`;
    });
  });
}

export function setupRowDivider(dividerEl, belowPaneId) {
  dividerEl.addEventListener('mousedown', (e) => {
    e.preventDefault();
    const below = workspaceState.panes.get(belowPaneId);
    const column = below && workspaceState.columns.get(below.colId);
    if (!column) return;
    const docks = childrenOf(column.el, 'dock-pane');
    const idx = docks.indexOf(below.dockEl);
    if (idx <= 0) return;
    const upper = docks[idx - 1];
    const y0 = e.clientY;
    const h0 = upper.getBoundingClientRect().height;
    const usable =
      column.el.getBoundingClientRect().height - totalSize(childrenOf(column.el, 'pane-row-divider'), 'height');
    dividerDrag(e, dividerEl, (ev) => {
      const height = Math.max(100, Math.min(usable - 100, h0 + ev.clientY - y0));
      upper.style.flex = 'none';
      upper.style.height = `${height}px`;
    });
  });
}

// ---- the tab menu: moving a tab to another pane or a new one ----

export function hideTabCtxMenu() {
  byId('tab-ctx-menu').classList.add('hidden');
  workspaceState.tabCtxTarget = null;
}

export function showTabCtxMenu(x, y, key) {
  if (!tabRecord(key)) return;
  workspaceState.tabCtxTarget = key;
  const menu = byId('tab-ctx-menu');
  menu.querySelectorAll('.ctx-dynamic').forEach((n) => n.remove());
  const add = (text, action) => {
    const item = el('div', 'context-item ctx-dynamic', text);
    item.addEventListener('click', (e) => {
      e.stopPropagation();
      action();
      hideTabCtxMenu();
    });
    menu.appendChild(item);
  };
  const own = tabPaneOf(key);
  for (const pid of workspaceState.panes.keys()) {
    if (pid !== own) add(`↔ 패널 ${pid}로 이동`, () => moveTabToPane(key, pid));
  }
  // Offered only where the new pane fits.
  if (newColumnFits()) add('+ 오른쪽 새 패널로 이동', () => moveTabToPane(key, createPane()));
  if (newPaneBelowFits(own)) {
    add('+ 아래 새 패널로 이동', () => {
      const id = createPaneBelow(tabPaneOf(key));
      if (id !== null) moveTabToPane(key, id);
    });
  }
  menu.classList.remove('hidden');
  menu.style.left = `${Math.min(x, window.innerWidth - 170)}px`;
  menu.style.top = `${Math.min(y, window.innerHeight - 40)}px`;
}

// A right-button press on the header of a tab whose kind has the pane menu opens it.
export function tabBarRightClick(e) {
  if (e.button !== 2) return;
  const header = e.target.closest('.tab');
  if (!header) return;
  e.preventDefault();
  const tab = openTabs().find((t) => t.record.tabEl === header);
  if (tab && hasPaneMenu(tab.key)) showTabCtxMenu(e.clientX, e.clientY, tab.key);
}

// ---- set-up ----

// `fitShown` refits the shown contents and reports their sizes; `fitAll` fits every content
// on the next frame (a new pane changed every width).
export function initPanes({ fitShown, fitAll }) {
  refit.shown = fitShown;
  refit.all = fitAll;
  wireTabBar(byId('terminal-tabs'));
  byId('btn-split-pane').addEventListener('click', () => createPane());
  document.addEventListener('click', (e) => {
    if (!e.target.closest('#tab-ctx-menu')) hideTabCtxMenu();
  });
}

// Refits the shown contents whenever a pane container changes size (the sidebar, the window,
// a divider); new panes add their containers to the observer.
export function initResizeObserver() {
  const observer = new ResizeObserver(() => refit.shown());
  observer.observe(byId('terminal-container'));
  window._paneResizeObserver = observer;
}
