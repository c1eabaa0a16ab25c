// What a paste may hand the emulator: pasted text is the clipboard's, which any web page's copy
// handler can fill, so it must not act on the program it reaches beyond being text. It loads
// without a window (tests/page/).
//
// Dropped, as VTE and xterm drop them:
// - the bracketed-paste markers ESC [200~ and ESC [201~ (and their C1 forms, CSI 200~ and
//   CSI 201~): an end marker inside the text would end the emulator's bracket early, and a shell
//   would run the rest as typed;
// - every other C0 control but tab, CR and LF (ESC starts a key sequence, ^C, ^U and ^W edit or
//   end the line, ^D ends the input);
// - DEL, the erase key of the terminal's line editing (stty erase ^?): a program that does not
//   bracket pastes would see it erase what was typed or pasted before it;
// - the C1 controls (U+0080 to U+009F), which no text holds and which a program reading 8-bit
//   controls takes for ESC sequences (U+009B is CSI).
// A marker left whole by removing another one inside it loses its ESC with the other controls.

const MARKERS = /(?:\x1b\[|\x9b)20[01]~/g;
const CONTROLS = /[\x00-\x08\x0b\x0c\x0e-\x1f\x7f-\x9f]/g;

// The text with the markers and controls above removed; line ends and tabs stay.
export function filterPastedText(text) {
  return String(text).replace(MARKERS, '').replace(CONTROLS, '');
}
