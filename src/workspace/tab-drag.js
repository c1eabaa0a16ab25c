// Dragging a tab's header to another pane, to a new pane at the right or bottom edge of the
// work area, or into a pane's lower part (a new pane below it); and the clicks of a header
// (close mark, activation, the click a drag's release produces). Works for every tab kind.
import { el, byId } from '../base/dom.js';
import { startDrag } from '../ui/drag.js';
import { workspaceState } from './pane-state.js';
import { tabRecord, tabPaneOf, activateTab, closeTab } from './tabs.js';
import { createPane, createPaneBelow, moveTabToPane } from './panes.js';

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

function markTarget(x, y) {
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

// What lies under the release point, read while the drop marks are still on.
function releaseTarget(x, y) {
  const edge = _getEdgeDrop(x, y);
  const bar = edge ? null : tabBarAt(x, y);
  const lowerPane = edge || bar ? null : lowerPartPaneAt(x, y);
  return { edge, bar, lowerPane };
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
    over: markTarget,
    swallowClick: flagDragEnded,
    drop: (ev) => {
      const target = releaseTarget(ev.clientX, ev.clientY);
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
