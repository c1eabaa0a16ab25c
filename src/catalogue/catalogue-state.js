// The catalogue feature's own state: the loaded groups, the extra logins being edited, and what
// its menus and connection dialog are open for. Only catalogue/ reads it
// (scripts/check-page-state); the servers and extra logins, which other features read too, are
// base/state.js.
export const catalogueState = {
  groups: [],
  pendingExtraUsers: [], // extra logins being edited in the open server dialog
  contextTarget: null, // server whose context menu is open
  groupCtxTarget: null, // group whose context menu is open
  connTarget: null, // server shown in the connection dialog
};
