// The text waiting for a shown terminal's emulator, handed over in pieces. Whatever arrives
// while a piece is being parsed joins the queue, so the next piece carries all of it at once
// (up to its size); a piece never ends between the two halves of a surrogate pair. Each queued
// text owes an acknowledgement of its own length in received code units (more than its length
// for a text that was shortened on its way, none for text already acknowledged): a piece owes
// what its share of each text owes, and the last piece of a text owes the rest. Loads without
// a window.

// What one piece of the emulator's work should take: long enough that the pauses between pieces
// are a small part of the work, short enough that a key press or a click waits little for it.
export const PIECE_MS = 24;
// Bounds of a piece in code units, and the size of the first piece of a tab, before its rate
// is known.
export const MIN_PIECE = 4096;
export const MAX_PIECE = 1 << 20;
export const FIRST_PIECE = 65536;

// The piece size for an emulator that parses `rate` code units per millisecond (0: not known).
export function pieceSize(rate) {
  if (!(rate > 0)) return FIRST_PIECE;
  return Math.max(MIN_PIECE, Math.min(MAX_PIECE, Math.round(rate * PIECE_MS)));
}

// The parse rate after a piece of `units` code units took `ms`: the mean of the last rate and
// this one, so that one slow piece (a frame drawn in between) does not halve the next.
export function nextRate(rate, units, ms) {
  if (units < MIN_PIECE) return rate; // too small to time
  const now = units / Math.max(ms, 0.5);
  return rate > 0 ? (rate + now) / 2 : now;
}

const isLeadSurrogate = (code) => code >= 0xd800 && code <= 0xdbff;

export class PieceQueue {
  constructor() {
    this.texts = []; // {text, at, owed}: `at` code units of `text` were taken already
    this.units = 0; // code units waiting
  }

  get empty() {
    return this.units === 0 && this.texts.length === 0;
  }

  // Queues `text`, owing `owed` received code units once it has been parsed.
  push(text, owed) {
    if (!text && !owed) return;
    this.texts.push({ text, at: 0, owed });
    this.units += text.length;
  }

  // Puts `text` back in front of what waits, owing `owed` once it has been parsed.
  putBack(text, owed) {
    this.texts.unshift({ text, at: 0, owed });
    this.units += text.length;
  }

  // The next piece of at most `size` code units (one more when a pair would be cut at its very
  // start): its text and what it owes.
  take(size) {
    const parts = [];
    let owed = 0;
    let room = Math.max(1, size);
    while (this.texts.length && room > 0) {
      const entry = this.texts[0];
      const left = entry.text.length - entry.at;
      let end = entry.at + Math.min(left, room);
      if (end < entry.text.length && isLeadSurrogate(entry.text.charCodeAt(end - 1))) {
        // The pair goes to the next piece, or whole into this one when it would be empty.
        if (end - 1 > entry.at || parts.length > 0) end -= 1;
        else end += 1;
        if (end === entry.at) break;
      }
      const share = end - entry.at;
      parts.push(entry.at === 0 && end === entry.text.length ? entry.text : entry.text.slice(entry.at, end));
      room -= share;
      this.units -= share;
      entry.at = end;
      if (end === entry.text.length) {
        owed += entry.owed;
        this.texts.shift();
      } else {
        const paid = Math.min(entry.owed, share);
        owed += paid;
        entry.owed -= paid;
      }
    }
    return { text: parts.length === 1 ? parts[0] : parts.join(''), owed };
  }
}
