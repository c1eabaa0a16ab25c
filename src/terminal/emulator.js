// The terminal emulator (xterm.js and its add-ons, loaded as plain scripts before the page):
// creating one with the options every terminal shares, and fitting the open terminals to
// their containers after a layout change.
import { invoke } from '../base/bridge.js';
import { state } from '../base/state.js';
import { openAddress } from '../base/platform.js';
import { linkAddress } from './links.js';
import { settingsOptions } from './settings-values.js';
import { terminalTabs } from './tab-state.js';

export const Xterm = window.Terminal;
export const FitAddon = window.FitAddon;
export const Unicode11Addon = window.Unicode11Addon;

export function applyUnicode11Addon(term) {
  if (!Unicode11Addon || typeof Unicode11Addon.Unicode11Addon !== 'function') return null;
  try {
    const addon = new Unicode11Addon.Unicode11Addon();
    term.loadAddon(addon);
    term.unicode.activeVersion = '11';
    return addon;
  } catch (err) {
    console.warn('Unicode11 addon activation failed:', err);
    return null;
  }
}

// A clicked link opens through the shell's opener, as a service's address does. Without a handler
// the emulator asks its own English confirm() and then opens a window the shell refuses.
const linkHandler = {
  activate: (_event, uri) => {
    const address = linkAddress(uri);
    if (address) openAddress(address).catch((err) => console.error('URL 열기 실패:', err));
  },
};

// A terminal with the settings' options and `extra` (what its use adds), its fit add-on and
// Unicode 11 widths (null when the add-on failed).
export function createEmulator(settings, extra) {
  const term = new Xterm({ allowProposedApi: true, linkHandler, ...settingsOptions(settings), ...extra });
  const fitAddon = new FitAddon.FitAddon();
  term.loadAddon(fitAddon);
  const unicode11Addon = applyUnicode11Addon(term);
  return { term, fitAddon, unicode11Addon };
}

// Ctrl+Shift+C copies the selection to the clipboard, as in every Linux terminal (Ctrl+C stays
// the interrupt the emulator sends). The key press is the user's gesture that lets the page
// write the clipboard.
export function attachCopyKey(term) {
  term.attachCustomKeyEventHandler((e) => {
    const copyKey = e.ctrlKey && e.shiftKey && !e.altKey && !e.metaKey && e.code === 'KeyC';
    if (!copyKey) return true;
    if (e.type === 'keydown' && term.hasSelection() && navigator.clipboard) {
      navigator.clipboard.writeText(term.getSelection()).catch((err) => console.warn('copy failed:', err));
    }
    e.preventDefault();
    return false;
  });
}

// ---- fitting terminal tabs ----
//
// Whatever fits a terminal (showing its tab, a settings change, a layout change), its session is
// told the new size through its emulator's resize event, so the shell and the programs in it
// work at the size the emulator shows. A hidden tab cannot be fitted (its content has no size),
// and is told when it is shown.

const isShown = (tab) => tab.containerEl.classList.contains('active');

// Sends the emulator's size to the tab's session when the tab is shown and the session was last
// given another one (`_sessionSize`: what connect_server or the last resize_server said).
export function tellSessionSize(tab) {
  const told = tab._sessionSize;
  if (!told || !isShown(tab) || !terminalTabs.has(tab.sessionId)) return;
  const { cols, rows } = tab.term;
  if (told.cols === cols && told.rows === rows) return;
  tab._sessionSize = { cols, rows };
  invoke('resize_server', { id: tab.sessionId, cols, rows }).catch(() => {});
}

// Fits the terminal to its container; false when it has no size to fit to (hidden, not opened).
export function fitTerminal(tab) {
  try {
    tab.fitAddon.fit();
    return true;
  } catch (_) {
    return false;
  }
}

// The shown terminal of every pane fitted to its container.
export function fitShownTerminals() {
  for (const tab of terminalTabs.values()) if (isShown(tab)) fitTerminal(tab);
}

// Every terminal fitted on the next frame, once the layout has settled.
export function fitEveryTerminalSoon() {
  for (const tab of terminalTabs.values()) {
    requestAnimationFrame(() => {
      if (terminalTabs.has(tab.sessionId)) fitTerminal(tab);
    });
  }
}

// The active tab fitted once, when it is a terminal.
export function fitActiveTerminal() {
  const tab = typeof state.activeTabId === 'number' ? terminalTabs.get(state.activeTabId) : null;
  if (tab) fitTerminal(tab);
}
