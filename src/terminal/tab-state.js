// The terminal feature's own state: its open tabs and the counter their session ids come from,
// and the settings dialog's preview terminal. Only terminal/ reads it (scripts/check-page-state);
// other features ask what main.js hands them (openTerminal, the drop questions of drop-target.js).
export const terminalTabs = new Map(); // terminal session id -> terminal tab record (tabs.js)

export const terminalState = {
  sessionCounter: 0, // the last session id handed out
  previewTerm: null, // the settings dialog's preview terminal
  previewFit: null, // its fit add-on
};
