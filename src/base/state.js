// The page state that several features read: the loaded catalogue, the tabs and the pane
// registry. A feature's private state lives in its own folder; nothing here is stored.
export const state = {
  groups: [],
  servers: [],
  serverUsers: [],
  pendingExtraUsers: [],  // extra logins being edited in the open server dialog
  activeTabId: null,      // key of the active tab (workspace/tabs.js), or null
  tabs: new Map(),        // terminal session id -> terminal tab record
  sessionCounter: 0,
  contextTarget: null,    // server whose context menu is open
  groupCtxTarget: null,   // group whose context menu is open
  connTarget: null,       // server shown in the connection dialog
  tabCtxTarget: null,     // key of the tab whose tab menu is open
  tabDragOccurred: false, // a tab drag just ended: the click it produces is ignored
  panes: new Map(),       // pane id -> pane record
  columns: new Map(),     // column id -> column record
  paneCounter: 1,
  colCounter: 1,
  previewTerm: null,      // the settings dialog's preview terminal
  previewFit: null,       // its fit add-on
};
