// The one page-state object every page module shares.
export const state = {
  groups: [],
  servers: [],
  serverUsers: [],
  activeTabId: null,
  tabs: new Map(),        // terminal session id -> terminal tab record
  sftpTabs: new Map(),    // server id -> SFTP tab record
  sessionCounter: 0,
  tabDragOccurred: false,
  panes: new Map(),       // pane id -> pane record
  columns: [],
  paneCounter: 1,
  colCounter: 1,
};
