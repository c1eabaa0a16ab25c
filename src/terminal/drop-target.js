// What a drop of desktop files onto a terminal asks of the terminal feature: which server's
// terminal lies under the pointer, a shell of a server to read the working folder of, and the
// terminals' drop overlays. main.js hands these to the SFTP feature, which does the upload.
import { state } from '../base/state.js';
import { terminalTabs } from './tab-state.js';

const inside = (el, x, y) => {
  const r = el.getBoundingClientRect();
  return x >= r.left && x <= r.right && y >= r.top && y <= r.bottom;
};
const activeTerminal = () => (typeof state.activeTabId === 'number' ? terminalTabs.get(state.activeTabId) : null);

// The server of the shown terminal under the point, else of the active tab when it is a
// terminal, else null.
export function terminalServerAt(x, y) {
  for (const tab of terminalTabs.values()) {
    if (tab.containerEl.classList.contains('active') && inside(tab.containerEl, x, y)) return tab.server;
  }
  const active = activeTerminal();
  return active ? active.server : null;
}

// The session id of a shell of the server: the active tab's when it is one of the server's
// terminals, else its first terminal's, else null.
export function shellSessionOf(serverId) {
  const active = activeTerminal();
  if (active && active.server.id === serverId) return active.sessionId;
  for (const tab of terminalTabs.values()) if (tab.server.id === serverId) return tab.sessionId;
  return null;
}

// Shows the drop overlay on the server's terminals and hides it on every other terminal
// (null: on none).
export function showTerminalDropOverlay(serverId) {
  for (const tab of terminalTabs.values()) {
    const overlay = tab.containerEl.querySelector('.term-drop-overlay');
    if (overlay) overlay.classList.toggle('active', tab.server.id === serverId);
  }
}
