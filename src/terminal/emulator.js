// The terminal emulator (xterm.js and its add-ons, loaded as plain scripts before the page):
// creating one with the options every terminal shares, and fitting the open terminals to
// their containers after a layout change.
import { invoke } from '../base/bridge.js';
import { state } from '../base/state.js';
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

// A terminal with the settings' options and `extra` (what its use adds), its fit add-on and
// Unicode 11 widths (null when the add-on failed).
export function createEmulator(settings, extra) {
  const term = new Xterm({ allowProposedApi: true, ...settingsOptions(settings), ...extra });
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

const isShown = (tab) => tab.containerEl.classList.contains('active');

// The shown terminal of every pane fitted to its container, its new size sent to its session.
export function fitShownTerminals() {
  for (const tab of terminalTabs.values()) {
    if (!isShown(tab)) continue;
    try {
      tab.fitAddon.fit();
    } catch (_) {
      continue;
    }
    invoke('resize_server', { id: tab.sessionId, cols: tab.term.cols, rows: tab.term.rows }).catch(() => {});
  }
}

// Every terminal fitted on the next frame, once the layout has settled (no size is sent: the
// size observer does that for the shown ones).
export function fitEveryTerminalSoon() {
  for (const tab of terminalTabs.values()) {
    requestAnimationFrame(() => {
      if (!terminalTabs.has(tab.sessionId)) return;
      try {
        tab.fitAddon.fit();
      } catch (_) {
        /* hidden: nothing to fit */
      }
    });
  }
}

// The active tab fitted once, when it is a terminal.
export function fitActiveTerminal() {
  const tab = typeof state.activeTabId === 'number' ? terminalTabs.get(state.activeTabId) : null;
  if (!tab) return;
  try {
    tab.fitAddon.fit();
  } catch (_) {
    /* not opened yet */
  }
}
