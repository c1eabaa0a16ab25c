// The one page-state object every page module shares.
export const state = {
  groups: [],
  servers: [],
  serverUsers: [],
  pendingExtraUsers: [],  // extra logins being edited in the open server dialog
  activeTabId: null,      // session id, "s:<server id>", "servers", "services", "network" or null
  tabs: new Map(),        // terminal session id -> terminal tab record
  sftpTabs: new Map(),    // server id -> SFTP tab record
  sessionCounter: 0,
  contextTarget: null,    // server whose context menu is open
  connTarget: null,       // server shown in the connection dialog
  tabCtxTarget: null,     // session id of the terminal tab whose tab menu is open
  tabDragOccurred: false,
  panes: new Map(),       // pane id -> pane record
  columns: new Map(),     // column id -> column record
  paneCounter: 1,
  colCounter: 1,
  networkAnimFrame: null, // pending animation frame of the network graph, if any
  previewTerm: null,      // the settings dialog's preview terminal
  previewFit: null,       // its fit add-on
};
