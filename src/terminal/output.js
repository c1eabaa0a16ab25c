// Everything a session prints on its way into its terminal tab: "pty-output" text, held back
// while the tab is hidden and handed to the emulator a piece at a time while it is shown; the
// initial command sent once the output has gone quiet; and the end of a session
// ("server-disconnected"), which prints a notice and closes the tab.
//
// Every character received is acknowledged (ack_from_server): a shown tab once the emulator has
// parsed it, a hidden tab at once for what it holds or drops. The core stops reading a session
// that is too far ahead of its acknowledgements, so a flood waits for the screen instead of
// being skipped.
//
// While a tab is hidden the core keeps its session's output (hide_server): the newest
// OFFSCREEN_LIMIT characters, sent as one piece when the tab is shown again, so a hidden flood
// neither crosses into the page nor waits for it. Output already on its way when the tab was
// hidden still arrives here and is held by the page, and comes before what the core kept: the
// two are one held text, capped as one, written once the end of what the core kept has arrived
// (showing the tab answers where that is in the session's output, counted in code units). A tab
// still waiting to send its initial command stays with the page, since that command waits for
// the output to go quiet.
import { invoke, listen } from '../base/bridge.js';
import { closeTab } from '../workspace/tabs.js';
import { CountBound } from './count-bound.js';
import { terminalTabs } from './tab-state.js';
import { PieceQueue, pieceSize, nextRate } from './output-pieces.js';
import { paceFrames } from './frame-pacing.js';
import { nextTask } from './next-task.js';

// Output held for a hidden tab is capped (newest kept) so a flood never grows without bound.
export const OFFSCREEN_LIMIT = 262144;
const CLOSE_DELAY_MS = 1500;
const PENDING_CMD_QUIET_MS = 300;

// The fields of a terminal tab record that belong to its output.
export const outputFields = () => ({
  _offscreenBuf: null,
  _pendingCmd: null,
  _pendingCmdTimer: null,
  _sessionStarted: false,
  _heldByCore: false,
  _holdWatch: null,
  _received: 0, // code units of output received for the session
  _heldUntil: null, // shown again: where what the core kept ends (Infinity until it answers)
  _holdAsks: 0, // hide_server requests sent; only the latest one's answer counts
  _counts: new CountBound(), // cuts the counts of sequences whose work grows with them
  _pieces: new PieceQueue(), // text waiting for the emulator
  _writing: false, // a piece is with the emulator
  _parseRate: 0, // code units the emulator parses per millisecond (0: not known yet)
  _pacer: null, // the frame pacer of the opened emulator (frame-pacing.js)
});

const capped = (text) => (text.length > OFFSCREEN_LIMIT ? text.slice(text.length - OFFSCREEN_LIMIT) : text);
const isShown = (tab) => tab.containerEl.classList.contains('active');

// Acknowledgements owed per session, sent once per task: the write callbacks of one parsing
// run of the emulator become one command.
const owed = new Map();
let ackQueued = false;

function acknowledge(id, chars) {
  if (!chars) return;
  owed.set(id, (owed.get(id) || 0) + chars);
  if (ackQueued) return;
  ackQueued = true;
  queueMicrotask(() => {
    ackQueued = false;
    for (const [sessionId, count] of owed) invoke('ack_from_server', { id: sessionId, chars: count }).catch(() => {});
    owed.clear();
  });
}

// Queues text for the emulator; `owedChars` received code units are acknowledged once it has
// been parsed. The emulator is handed one piece at a time, each of what its parse rate gets
// through in about PIECE_MS (output-pieces.js), so that a flood costs few pauses, a key press
// waits little, and what arrives meanwhile goes into the next piece. The next piece is handed
// over in a task of its own (next-task.js), not from the emulator's callback, which runs inside
// its timer.
function writeToEmulator(tab, text, owedChars) {
  tab._pieces.push(text, owedChars);
  if (!tab._writing) writeNextPiece(tab);
}

function writeNextPiece(tab) {
  if (!tab._pacer && tab.term.element) tab._pacer = paceFrames(tab.term);
  if (tab._pieces.empty || !terminalTabs.has(tab.sessionId)) {
    tab._writing = false;
    if (tab._pacer) tab._pacer.outputIdle();
    return;
  }
  tab._writing = true;
  const piece = tab._pieces.take(pieceSize(tab._parseRate));
  // More than a piece waiting is a flood, whose frames are paced until it pauses; a key's echo
  // or one redraw of a screen is drawn at once.
  if (tab._pacer && (tab._pacer.streaming || !tab._pieces.empty)) tab._pacer.outputBusy();
  // The count bound may shorten the piece, hold its end back for the next one, or end it after
  // a screenful of repeated characters, giving the rest back to the queue with what the piece
  // owes; what is acknowledged stays what was received, since the core counts what it sent.
  const { term } = tab;
  const screen = { cols: term.cols, rows: term.rows, scrollback: term.options.scrollback };
  const text = tab._counts.filter(piece.text, screen, screen.cols * screen.rows);
  if (tab._counts.rest) {
    tab._pieces.putBack(tab._counts.rest, piece.owed);
    piece.owed = 0;
  }
  const started = performance.now();
  const parsed = () => {
    tab._parseRate = nextRate(tab._parseRate, text.length, performance.now() - started);
    acknowledge(tab.sessionId, piece.owed);
    nextTask(() => writeNextPiece(tab));
  };
  if (text) tab.term.write(text, parsed);
  else parsed();
}

// Writes what was held while the tab was hidden (the tab has just been shown), unless what the
// core kept is still to come; it was acknowledged when it was held.
export function flushHeldOutput(tab) {
  if (!tab._offscreenBuf || tab._heldUntil !== null) return;
  const held = tab._offscreenBuf;
  tab._offscreenBuf = null;
  writeToEmulator(tab, held, 0);
}

// Tells the core whether to keep the tab's output: once its session has started, while it is
// hidden and has no initial command waiting.
function syncOutputHold(tab) {
  if (!tab._sessionStarted || !terminalTabs.has(tab.sessionId)) return;
  const hold = !isShown(tab) && !tab._pendingCmd;
  if (hold === tab._heldByCore) return;
  tab._heldByCore = hold;
  const ask = ++tab._holdAsks;
  if (hold) {
    tab._heldUntil = null;
    invoke('hide_server', { id: tab.sessionId, hidden: true }).catch(() => {});
    return;
  }
  // Shown again: everything up to the end of what the core kept is held, then written as one.
  tab._heldUntil = Infinity;
  const answered = (sent) => {
    if (ask !== tab._holdAsks) return;
    tab._heldUntil = typeof sent === 'number' ? sent : 0;
    endHoldWhenReceived(tab);
  };
  invoke('hide_server', { id: tab.sessionId, hidden: false }).then(answered, () => answered(0));
}

// Once the output has arrived up to the end of what the core kept, the held text is written.
function endHoldWhenReceived(tab) {
  if (tab._heldUntil === null || tab._received < tab._heldUntil) return;
  tab._heldUntil = null;
  if (isShown(tab)) flushHeldOutput(tab);
}

// How much of `data`, received from `start` on in the session's output, is held.
function heldShare(tab, start, length) {
  if (!isShown(tab)) return length;
  if (tab._heldUntil === null) return 0;
  return Math.max(0, Math.min(length, tab._heldUntil - start));
}

// The session has started (connect_server answered): from now on the core keeps the output
// whenever the tab's content is hidden, whoever hides or shows it.
export function watchOutputHold(tab) {
  tab._sessionStarted = true;
  tab._holdWatch = new MutationObserver(() => syncOutputHold(tab));
  tab._holdWatch.observe(tab.containerEl, { attributes: true, attributeFilter: ['class'] });
  syncOutputHold(tab);
}

export function stopOutputHold(tab) {
  if (tab._holdWatch) tab._holdWatch.disconnect();
  tab._holdWatch = null;
  if (tab._pacer) tab._pacer.dispose();
}

// Sends the tab's initial command once its session is quiet: every output restarts the wait.
function armPendingCommand(tab) {
  if (tab._pendingCmdTimer) clearTimeout(tab._pendingCmdTimer);
  tab._pendingCmdTimer = setTimeout(() => {
    const cmd = tab._pendingCmd;
    tab._pendingCmd = null;
    tab._pendingCmdTimer = null;
    if (cmd && terminalTabs.has(tab.sessionId)) {
      invoke('write_to_server', { id: tab.sessionId, data: `${cmd}\n` }).catch(() => {});
      syncOutputHold(tab);
    }
  }, PENDING_CMD_QUIET_MS);
}

// The shell hands every handler {event, id, payload}.
function onPtyOutput(ev) {
  const payload = ev && ev.payload;
  if (!payload || typeof payload.data !== 'string') return;
  const { id, data } = payload;
  const tab = terminalTabs.get(id);
  if (!tab) {
    acknowledge(id, data.length); // a closed tab's session must not wait for it
    return;
  }
  const start = tab._received;
  tab._received += data.length;
  const held = heldShare(tab, start, data.length);
  if (held > 0) {
    tab._offscreenBuf = capped((tab._offscreenBuf || '') + data.slice(0, held));
    acknowledge(id, held);
    endHoldWhenReceived(tab);
  }
  if (held < data.length) {
    flushHeldOutput(tab); // output that came while it was being shown goes after what was held
    writeToEmulator(tab, data.slice(held), data.length - held);
  }
  if (tab._pendingCmd) armPendingCommand(tab);
}

function onServerDisconnected(ev) {
  const id = ev && ev.payload;
  const tab = terminalTabs.get(id);
  if (!tab) return;
  writeToEmulator(tab, '\r\n\x1b[33m[연결 종료]\x1b[0m\r\n', 0); // after everything still to be parsed
  setTimeout(() => closeTab(id, { ended: true }), CLOSE_DELAY_MS);
}

// Installs the two event subscriptions (once, while the page script is evaluated).
export function initTerminalOutput() {
  listen('pty-output', onPtyOutput);
  listen('server-disconnected', onServerDisconnected);
}
