// Every font the settings offer, with whatever fontconfig gives for it on this machine, keeps the
// terminal's grid in the real window: a full row of each of a few narrow, wide, Korean and emoji
// characters is drawn exactly within the row's width, and the cursor stands where the shell put
// it after a typed command line.
'use strict';

const { assert } = require('./harness');
const { activeTerminal, inPage } = require('./terminal-helpers');

// "f" and "i" are what ligatures and narrow glyphs break; "W" and "m" the widest Latin glyphs.
const NARROW = ['f', 'i', 'l', 'W', 'm'];
const WIDE = ['한', '😀'];

// Applies a font as the settings panel does and waits until the emulator has measured it.
const useFont = (app, family) =>
  inPage(
    app,
    `
  const appearance = await import('/terminal/appearance.js');
  const next = { ...appearance.termSettings, fontFamily: args[0] };
  appearance.setTermSettings(next);
  appearance.applySettingsToAllTabs(next);
  await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));`,
    family,
  );

// Writes one full row of each character (half as many of a wide one) and measures what the
// renderer drew: each row's text width against the width its cells take.
const drawnRows = (app, id, narrow, wide) =>
  inPage(
    app,
    `
  const tab = terminalTabs.get(args[0]);
  const term = tab.term;
  const [narrow, wide] = [args[1], args[2]];
  const rows = [...narrow.map((c) => [c, term.cols]), ...wide.map((c) => [c, Math.floor(term.cols / 2)])];
  const text = rows.map(([c, n]) => c.repeat(n)).join('\\r\\n');
  // The cursor goes to the row below, out of the rows measured.
  await new Promise((r) => term.write('\\x1b[H\\x1b[2J' + text + '\\r\\n', r));
  await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  const screen = tab.containerEl.querySelector('.xterm-rows').getBoundingClientRect();
  const cell = term._core._renderService.dimensions.css.cell.width; // the emulator's own cell
  const rowEls = tab.containerEl.querySelectorAll('.xterm-rows > div');
  return rows.map(([c, n], i) => {
    const range = document.createRange();
    range.selectNodeContents(rowEls[i]);
    const box = range.getBoundingClientRect();
    const cells = c.length > 1 || c.charCodeAt(0) > 0x1000 ? 2 * n : n;
    return { c, cols: term.cols, want: Math.round(cells * cell * 10) / 10, left: Math.round((box.left - screen.left) * 10) / 10,
      width: Math.round(box.width * 10) / 10 };
  });`,
    id,
    narrow,
    wide,
  );

// The row the cursor is on and the first row of the buffer's screen, as the emulator holds them.
const cursorRows = (app, id) =>
  inPage(
    app,
    `
  const b = terminalTabs.get(args[0]).term.buffer.active;
  return { cursorY: b.cursorY, cursorRow: b.getLine(b.cursorY + b.baseY).translateToString(true), top: b.getLine(b.baseY).translateToString(true) };`,
    id,
  );

// Types a command line into the shell (not run) and reads where the cursor is drawn against the
// column the shell's echo left it in.
async function typedCursor(app, id, line) {
  await inPage(
    app,
    `
  const { invoke } = await import('/base/bridge.js');
  const term = terminalTabs.get(args[0]).term;
  await new Promise((r) => term.write('\\x1b[H\\x1b[2J', r));
  await invoke('write_to_server', { id: args[0], data: '\\x15\\x0c' });`,
    id,
  );
  let rows = null;
  const seen = () => `the emulator's rows: ${JSON.stringify(rows)}`;
  const look = async (done) => {
    rows = await cursorRows(app, id);
    return done(rows);
  };
  await app.waitFor(() => look((r) => r.cursorY === 0 && r.cursorRow.trim() !== ''), {
    what: 'the prompt at the top of the cleared screen',
    seen,
  });
  await inPage(
    app,
    "const { invoke } = await import('/base/bridge.js'); await invoke('write_to_server', { id: args[0], data: args[1] });",
    id,
    line,
  );
  await app.waitFor(() => look((r) => r.top.includes(line)), { what: `the typed line ${JSON.stringify(line)}`, seen });
  return inPage(
    app,
    `
  const { invoke } = await import('/base/bridge.js');
  const tab = terminalTabs.get(args[0]);
  const term = tab.term;
  await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  const b = term.buffer.active;
  const screen = tab.containerEl.querySelector('.xterm-rows').getBoundingClientRect();
  const cell = term._core._renderService.dimensions.css.cell.width;
  const cursor = tab.containerEl.querySelector('.xterm-rows .xterm-cursor');
  const result = { cursorX: b.cursorX, want: Math.round(b.cursorX * cell * 10) / 10,
    drawn: cursor ? Math.round((cursor.getBoundingClientRect().left - screen.left) * 10) / 10 : null };
  await invoke('write_to_server', { id: args[0], data: '\\x15' });
  return result;`,
    id,
  );
}

module.exports = {
  tests: {
    "every font of the settings' list keeps each character's row and the cursor on the grid": async (app) => {
      const id = await activeTerminal(app);
      const fonts = await inPage(app, "const { FONTS } = await import('/terminal/settings-values.js'); return FONTS;");
      const faults = [];
      for (const [label, family] of fonts) {
        await useFont(app, family);
        for (const row of await drawnRows(app, id, NARROW, WIDE)) {
          // Half a pixel either way is rounding; a letter spacing gone wrong is a cell or more.
          if (Math.abs(row.width - row.want) > 0.5 || Math.abs(row.left) > 0.5) {
            faults.push(`${label}: a row of "${row.c}" drawn ${row.width} px from ${row.left} px, its cells ${row.want} px`);
          }
        }
        const cursor = await typedCursor(app, id, 'echo fifilWm한😀ffi');
        if (cursor.drawn === null || Math.abs(cursor.drawn - cursor.want) > 0.5) {
          faults.push(`${label}: cursor ${JSON.stringify(cursor)}`);
        }
      }
      assert.deepEqual(faults, []);
    },
  },
};
