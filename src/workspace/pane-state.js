// The work area's own state: the registries of panes and columns, the counters new ones take
// their ids from, and the tab menu's and tab drags' flags. Only workspace/ reads it
// (scripts/check-page-state); features place their tabs through tabs.js.
export const workspaceState = {
  panes: new Map(), // pane id -> pane record
  columns: new Map(), // column id -> column record
  paneCounter: 1,
  colCounter: 1,
  tabCtxTarget: null, // key of the tab whose tab menu is open
  tabDragOccurred: false, // a tab drag just ended: the click it produces is ignored
};
