// Dragging a tab's header to another pane, to a new pane at the right or bottom edge of the
// work area, or into a pane's lower part (a new pane below it); and the clicks of a header
// (close mark, activation, the click a drag's release produces). Works for every tab kind.
import { el, byId } from '../base/dom.js';
import { startDrag } from '../ui/drag.js';
import { workspaceState } from './pane-state.js';
import { tabRecord, tabPaneOf, activateTab, closeTab } from './tabs.js';
import { createPane, createPaneBelow, moveTabToPane, newColumnFits, newPaneBelowFits } from './panes.js';

export const EDGE_DROP_PX = 70;
export const THRESHOLD = 6;
export const LERP = 0.18;

// ---- edge zones ----

export function _getEdgeDrop(x, y) {
  const r = byId('pane-area').getBoundingClientRect();
  if (x >= r.right - EDGE_DROP_PX) return 'right';
  if (y >= r.bottom - EDGE_DROP_PX) return 'bottom';
  return null;
}

let edgeOverlay = null;

export function _showEdgeOverlay(edge) {
  if (!edgeOverlay) {
    edgeOverlay = el('div', 'edge-drop-overlay');
    document.body.appendChild(edgeOverlay);
  }
  edgeOverlay.setAttribute('data-edge', edge);
}

export function _hideEdgeOverlay() {
  if (edgeOverlay) edgeOverlay.remove();
  edgeOverlay = null;
}

// ---- drop targets ----

// The tab bar whose row (the pane's own buttons included) lies under the point.
function tabBarAt(x, y) {
  const row = document.elementFromPoint(x, y)?.closest('.pane-tab-row');
  return (row && row.querySelector(':scope > .terminal-tabs[data-pane-id]')) || null;
}

// The first pane whose lower 40 % (below its tab bar) holds the point.
function lowerPartPaneAt(x, y) {
  for (const [id, pane] of workspaceState.panes) {
    const r = pane.dockEl.getBoundingClientRect();
    if (x < r.left || x > r.right || y < r.top || y > r.bottom) continue;
    const barBottom = pane.tabBarEl.getBoundingClientRect().bottom;
    if (y > barBottom && y > r.top + 0.6 * r.height) return id;
  }
  return null;
}

// The pane under the point, a point past the work area's right or bottom edge counting as on
// it; null outside every pane (over the sidebar).
function paneAt(x, y) {
  const area = byId('pane-area').getBoundingClientRect();
  const px = Math.min(x, area.right - 1);
  const py = Math.min(y, area.bottom - 1);
  for (const [id, pane] of workspaceState.panes) {
    const r = pane.dockEl.getBoundingClientRect();
    if (px >= r.left && px <= r.right && py >= r.top && py <= r.bottom) return id;
  }
  return null;
}

// What a drop at the point would do: make a new pane at an edge or below a pane's lower part,
// or go into a pane through its tab bar. A new pane that would not fit in the window is not
// made: the drop goes into the pane under the pointer instead.
function dropTarget(x, y, ownPane) {
  const edge = _getEdgeDrop(x, y);
  if ((edge === 'right' && !newColumnFits()) || (edge === 'bottom' && !newPaneBelowFits(ownPane))) {
    const under = paneAt(x, y);
    return { edge: null, bar: under === null ? null : workspaceState.panes.get(under).tabBarEl, lowerPane: null };
  }
  if (edge) return { edge, bar: null, lowerPane: null };
  const bar = tabBarAt(x, y);
  if (bar) return { edge, bar, lowerPane: null };
  const lowerPane = lowerPartPaneAt(x, y);
  if (lowerPane !== null && !newPaneBelowFits(lowerPane)) {
    return { edge, bar: workspaceState.panes.get(lowerPane).tabBarEl, lowerPane: null };
  }
  return { edge, bar: null, lowerPane };
}

function markTarget(x, y, ownPane) {
  const { edge, bar, lowerPane } = dropTarget(x, y, ownPane);
  if (edge) _showEdgeOverlay(edge);
  else _hideEdgeOverlay();
  for (const [id, pane] of workspaceState.panes) {
    pane.tabBarEl.classList.toggle('drop-over', pane.tabBarEl === bar);
    pane.dockEl.classList.toggle('drop-bottom', id === lowerPane);
  }
}

function clearDropMarks() {
  for (const pane of workspaceState.panes.values()) {
    pane.tabBarEl.classList.remove('drop-zone', 'drop-over');
    pane.dockEl.classList.remove('drop-bottom');
  }
  _hideEdgeOverlay();
}

// The pane a release asks for (created when it asks for a new one), or null.
function paneForRelease({ edge, bar, lowerPane }, ownPane) {
  if (edge === 'right') return createPane();
  if (edge === 'bottom') return createPaneBelow(ownPane);
  if (bar) {
    const target = Number(bar.getAttribute('data-pane-id'));
    return workspaceState.panes.has(target) ? target : null;
  }
  return lowerPane !== null ? createPaneBelow(lowerPane) : null;
}

// ---- the drag ----

const tabGhost = (headerEl) => ({
  build: () => {
    const ghost = headerEl.cloneNode(true);
    ghost.classList.add('tab-drag-ghost');
    return ghost;
  },
  offset: { x: 14, y: -18 },
  lerp: LERP,
  place: (ghost, x, y) => {
    ghost.style.left = `${x}px`;
    ghost.style.top = `${y}px`;
  },
  show: (ghost) => ghost.classList.add('shown'),
  hide: (ghost) => ghost.classList.remove('shown'),
});

// The header's own click handler reads the flag; clearing it right after the release keeps a
// release whose click never comes (it was not over the header) from eating the next click.
function flagDragEnded() {
  workspaceState.tabDragOccurred = true;
  setTimeout(() => {
    workspaceState.tabDragOccurred = false;
  }, 0);
}

export function startTabDrag(e, key) {
  const record = tabRecord(key);
  if (!record) return;
  startDrag(e, {
    threshold: THRESHOLD,
    ghost: tabGhost(record.tabEl),
    begin: () => {
      for (const pane of workspaceState.panes.values()) pane.tabBarEl.classList.add('drop-zone');
    },
    over: (x, y) => markTarget(x, y, tabPaneOf(key)),
    swallowClick: flagDragEnded,
    drop: (ev) => {
      // Read while the drop marks are still on.
      const target = dropTarget(ev.clientX, ev.clientY, tabPaneOf(key));
      clearDropMarks();
      const id = paneForRelease(target, tabPaneOf(key));
      if (id !== null) moveTabToPane(key, id);
    },
  });
}

// Wires a tab's header: a primary press outside the close mark may start a drag; a click on
// the close mark closes the tab; any other click activates it, unless it ends a drag.
export function wireTabButton(tabEl, key) {
  tabEl.addEventListener('mousedown', (e) => {
    if (e.button === 0 && !e.target.closest('.tab-close')) startTabDrag(e, key);
  });
  tabEl.addEventListener('click', (e) => {
    if (e.target.closest('.tab-close')) {
      closeTab(key);
      return;
    }
    if (workspaceState.tabDragOccurred) {
      workspaceState.tabDragOccurred = false;
      return;
    }
    activateTab(key);
  });
}
