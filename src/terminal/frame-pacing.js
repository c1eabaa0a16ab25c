// Frames of a terminal while output streams into it. xterm.js draws a frame on every animation
// frame at which rows have changed, and its DOM renderer costs the page's thread what WebKit then
// does with the rows (style, layout, painting): about 10 ms for a screen of plain text, 60 ms for
// an editor's coloured screen, 300 ms for a screen whose every cell has colours of its own.
// Under a flood that left the emulator parsing for half the time or less. So while output keeps
// coming, a frame follows the one before only once FRAME_SHARE of the time since has gone to
// drawing; once the output has paused (QUIET_MS, or as long as the last frame took: a frame drawn
// in a shorter pause keeps the output waiting longer than the pause), or when nothing streams (a
// key's echo, the cursor, a selection), a change is drawn at the next animation frame as before.
//
// FramePacer holds the rule and loads without a window; paceFrames puts it between a real
// emulator and its renderer.
import { nextTask } from './next-task.js';

export const FRAME_SHARE = 0.2;
export const QUIET_MS = 20;

export class FramePacer {
  // `draw(start, end, redrawOnly)` asks the emulator for a frame of those rows; `now` and the
  // timer functions are the page's (a test gives its own clock).
  constructor({ draw, now, setTimer, clearTimer }) {
    this.draw = draw;
    this.now = now;
    this.setTimer = setTimer;
    this.clearTimer = clearTimer;
    this.pending = null; // {start, end, redrawOnly} held back
    this.timer = null;
    this.nextAt = 0; // no frame before this while output streams
    this.streaming = false;
    this.quietTimer = null;
    this.inFrame = false; // a frame is being drawn; its cost is not known yet
    this.lastCost = 0; // what the last frame cost
  }

  // The emulator wants rows drawn.
  request(start, end, redrawOnly = false) {
    if (this.pending) {
      this.pending.start = Math.min(this.pending.start, start);
      this.pending.end = Math.max(this.pending.end, end);
      this.pending.redrawOnly = this.pending.redrawOnly && redrawOnly;
    } else {
      this.pending = { start, end, redrawOnly };
    }
    this.decide();
  }

  // A frame is being drawn: what streams in meanwhile waits for its cost.
  frameStarted() {
    this.inFrame = true;
  }

  // The frame was drawn; it took the page's thread `cost` ms, up to now.
  drawn(cost) {
    this.inFrame = false;
    this.lastCost = cost;
    this.nextAt = this.now() + (cost * (1 - FRAME_SHARE)) / FRAME_SHARE;
    this.decide();
  }

  // Output is being handed to the emulator.
  outputBusy() {
    if (this.quietTimer !== null) this.clearTimer(this.quietTimer);
    this.quietTimer = null;
    this.streaming = true;
  }

  // Everything received has been parsed: the output counts as paused after QUIET_MS without
  // more, or after as long as the last frame took.
  outputIdle() {
    if (!this.streaming || this.quietTimer !== null) return;
    this.quietTimer = this.setTimer(
      () => {
        this.quietTimer = null;
        this.streaming = false;
        this.decide();
      },
      Math.max(QUIET_MS, this.lastCost),
    );
  }

  decide() {
    if (!this.pending) return;
    if (this.streaming && this.inFrame) return; // drawn() decides
    const wait = this.streaming ? this.nextAt - this.now() : 0;
    if (wait <= 0) {
      this.flush();
      return;
    }
    if (this.timer === null) {
      this.timer = this.setTimer(() => {
        this.timer = null;
        this.decide();
      }, wait);
    }
  }

  flush() {
    if (this.timer !== null) this.clearTimer(this.timer);
    this.timer = null;
    const { start, end, redrawOnly } = this.pending;
    this.pending = null;
    this.draw(start, end, redrawOnly);
  }

  dispose() {
    for (const timer of [this.timer, this.quietTimer]) if (timer !== null) this.clearTimer(timer);
    this.timer = this.quietTimer = null;
    this.pending = null;
  }
}

// Puts a FramePacer between the opened emulator `term` and its renderer; null (and nothing
// changed) when this emulator's build lacks the render service the pacer stands in front of.
// The pinned @xterm/xterm 6.0.0 has it: its render service takes every row change through
// refreshRows and draws in _renderRows.
export function paceFrames(term) {
  const service = term && term._core && term._core._renderService;
  if (!service || typeof service.refreshRows !== 'function' || typeof service._renderRows !== 'function') return null;
  const refreshRows = service.refreshRows;
  const renderRows = service._renderRows;
  const pacer = new FramePacer({
    draw: (start, end, redrawOnly) => refreshRows.call(service, start, end, redrawOnly),
    now: () => performance.now(),
    setTimer: (fn, ms) => setTimeout(fn, ms),
    clearTimer: (t) => clearTimeout(t),
  });
  service.refreshRows = (start, end, redrawOnly) => pacer.request(start, end, redrawOnly);
  service._renderRows = (start, end) => {
    const began = performance.now();
    pacer.frameStarted();
    renderRows.call(service, start, end);
    // WebKit styles, lays out and paints the rows after the animation frame callbacks, before
    // the next task.
    nextTask(() => pacer.drawn(performance.now() - began));
  };
  return pacer;
}
