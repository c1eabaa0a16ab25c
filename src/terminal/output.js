// Everything a session prints on its way into its terminal tab: "pty-output" text, held back
// while the tab is hidden and handed to the emulator in bounded portions while it is shown; the
// initial command sent once the output has gone quiet; and the end of a session
// ("server-disconnected"), which prints a notice and closes the tab.
import { invoke, listen } from '../base/bridge.js';
import { state } from '../base/state.js';
import { closeTab } from '../workspace/tabs.js';

// Output held for a hidden tab is capped (newest kept) so a flood never grows without bound.
export const OFFSCREEN_LIMIT = 262144;
// The emulator refuses writes (and loses them) once 50 MB wait unparsed, so a shown tab hands
// it at most this much at a time; output arriving faster waits in a backlog capped like the
// hidden buffer. The backlog only drops text that would scroll past the 1000-line scrollback.
const WRITE_HIGH_WATER = 1 << 20;
const CLOSE_DELAY_MS = 1500;
const PENDING_CMD_QUIET_MS = 300;

// The fields of a terminal tab record that belong to its output.
export const outputFields = () => ({
  _offscreenBuf: null, _pendingCmd: null, _pendingCmdTimer: null,
  _inFlight: 0, _backlog: null, _dropped: 0, // flow control towards the emulator
});

const capped = (text) => (text.length > OFFSCREEN_LIMIT ? text.slice(text.length - OFFSCREEN_LIMIT) : text);
const isShown = (tab) => tab.containerEl.classList.contains('active');

function writeNow(tab, text) {
  tab._inFlight += text.length;
  tab.term.write(text, () => {
    tab._inFlight -= text.length;
    if (!tab._backlog || tab._inFlight >= WRITE_HIGH_WATER / 2 || !state.tabs.has(tab.sessionId)) return;
    const backlog = tab._backlog;
    tab._backlog = null;
    if (isShown(tab)) writeNow(tab, backlog);
    else tab._offscreenBuf = capped(backlog + (tab._offscreenBuf || ''));
  });
}

// Hands output to a shown tab's emulator, keeping the emulator's unparsed share bounded.
function feedTerminal(tab, text) {
  if (!text) return;
  if (tab._backlog !== null || tab._inFlight >= WRITE_HIGH_WATER) {
    const total = (tab._backlog || '').length + text.length;
    if (total > OFFSCREEN_LIMIT) tab._dropped += total - OFFSCREEN_LIMIT;
    tab._backlog = capped((tab._backlog || '') + text);
    return;
  }
  writeNow(tab, text);
}

// Writes what was held while the tab was hidden (the tab has just been shown).
export function flushHeldOutput(tab) {
  if (!tab._offscreenBuf) return;
  const held = tab._offscreenBuf;
  tab._offscreenBuf = null;
  feedTerminal(tab, held);
}

// Sends the tab's initial command once its session is quiet: every output restarts the wait.
function armPendingCommand(tab) {
  if (tab._pendingCmdTimer) clearTimeout(tab._pendingCmdTimer);
  tab._pendingCmdTimer = setTimeout(() => {
    const cmd = tab._pendingCmd;
    tab._pendingCmd = null;
    tab._pendingCmdTimer = null;
    if (cmd && state.tabs.has(tab.sessionId)) {
      invoke('write_to_server', { id: tab.sessionId, data: `${cmd}\n` }).catch(() => {});
    }
  }, PENDING_CMD_QUIET_MS);
}

// The shell hands every handler {event, id, payload}.
function onPtyOutput(ev) {
  const payload = ev && ev.payload;
  const tab = payload && state.tabs.get(payload.id);
  if (!tab) return;
  const data = payload.data;
  if (isShown(tab)) {
    if (tab._offscreenBuf) {
      const held = tab._offscreenBuf;
      tab._offscreenBuf = null;
      feedTerminal(tab, held + data);
    } else {
      feedTerminal(tab, data);
    }
  } else {
    tab._offscreenBuf = capped((tab._offscreenBuf || '') + data);
  }
  if (tab._pendingCmd) armPendingCommand(tab);
}

function onServerDisconnected(ev) {
  const id = ev && ev.payload;
  const tab = state.tabs.get(id);
  if (!tab) return;
  const notice = '\r\n\x1b[33m[연결 종료]\x1b[0m\r\n';
  if (tab._backlog !== null) feedTerminal(tab, notice); // after the output still waiting
  else tab.term.write(notice);
  setTimeout(() => closeTab(id), CLOSE_DELAY_MS);
}

// Installs the two event subscriptions (once, while the page script is evaluated).
export function initTerminalOutput() {
  listen('pty-output', onPtyOutput);
  listen('server-disconnected', onServerDisconnected);
}
