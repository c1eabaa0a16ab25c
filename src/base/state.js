// The page state that several folders read: the loaded servers and their extra logins
// (catalogue, terminal, SFTP, frame) and the active tab (the workspace and every tab kind).
// What only one folder reads lives in that folder's own state module (terminal/tab-state.js,
// workspace/pane-state.js, ...); scripts/check-page-state holds both rules. Nothing here is
// stored.
export const state = {
  servers: [],
  serverUsers: [],
  activeTabId: null, // key of the active tab (workspace/tabs.js), or null
};
