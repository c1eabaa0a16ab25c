// Sequences whose work in the emulator grows with their count, printed by a local shell in the
// real window: each is followed by a marker the test waits for with a hang stop only (without
// the bound the page's thread stays in the emulator for minutes and the stop fires), and the
// screen afterwards is the one the full count gives. The bound holds for a sequence split
// between two events, in a hidden tab's output (kept by the core or held by the page), and what
// the page acknowledges stays what it received where the bound shortens the text.
'use strict';

const fs = require('node:fs');
const path = require('node:path');
const { assert } = require('./harness');
const { activeTerminal, inPage, waitForText, typeInto, openLocalFromTree, acknowledgedChars } = require('./terminal-helpers');

const blank = (line) => line.trim() === '';

// The tab's whole buffer, the index of its first screen row and its size.
const screenOf = (app, id) =>
  inPage(
    app,
    `
  const term = terminalTabs.get(args[0]).term;
  const b = term.buffer.active;
  const all = [];
  for (let i = 0; i < b.length; i++) all.push(b.getLine(i).translateToString(true));
  return { lines: all, top: b.baseY, rows: term.rows, cols: term.cols };`,
    id,
  );

// What the screen must show once the marker is printed (at line `m` of the buffer): '' or
// what is wrong. The shell has filled every screen row (the last one too, the cursor back at
// its start) before the sequence; "row 5" is the screen's fifth row, where the cursor was put.
// After a scroll the cursor goes home first, so that no newline scrolls what was left away.
const onlyMarker = (s, m, marker) => {
  if (s.lines[m] !== marker) return `the marker's row reads ${JSON.stringify(s.lines[m])}`;
  const rest = s.lines.slice(s.top, m).concat(s.lines.slice(m + 2)); // the prompt follows it
  return rest.every(blank) ? '' : 'rows left on the screen';
};
const keptThree = (s, m, marker) => (s.lines[m] === `lin${marker}` ? '' : `row 5 reads ${JSON.stringify(s.lines[m])}`);
const lastColumn = (s) => {
  const row = s.lines[s.top + 4];
  return row.length === s.cols && row.endsWith('Q') ? '' : `row 5 reads ${JSON.stringify(row)}`;
};
const firstColumn = (s) => (s.lines[s.top + 4].startsWith('Qine-') ? '' : `row 5 reads ${JSON.stringify(s.lines[s.top + 4])}`);
// A repeat of n after one "x": screen and scrollback full of x, the marker after the x of the
// last line, which the count decides.
const filledWithX = (n) => (s, m, marker) => {
  if (s.lines.length !== s.rows + 1000) return `${s.lines.length} lines in the buffer`;
  if (!s.lines.slice(0, m).every((l) => l === 'x'.repeat(s.cols))) return 'a line that is not all x';
  const want = 'x'.repeat((n + 1) % s.cols) + marker;
  return s.lines[m] === want ? '' : `marker line ${JSON.stringify(s.lines[m])}, not ${JSON.stringify(want)}`;
};

// [name, shell commands that print the sequence, what the screen must show]. The counts are
// the largest the emulator stores: uncut, each takes it far longer than a hang stop (a tab stop
// step is quick, so those come eight times). Characters are inserted, deleted and erased at
// most to the end of the line by the emulator itself: those rows check the screen only.
const Z8 = '\\033[2147483647Z'.repeat(8);
const I8 = '\\033[2147483647I'.repeat(8);
const SEQUENCES = [
  ['scroll up', "printf '\\033[2147483647S\\033[H'", onlyMarker],
  ['scroll up then down', "printf '\\033[2147483647S\\033[2147483647T\\033[H'", onlyMarker],
  ['scroll down', "printf '\\033[2147483647T\\033[H'", onlyMarker],
  ['insert lines', "printf '\\033[1;1H\\033[2147483647L'", onlyMarker],
  ['delete lines', "printf '\\033[1;4H\\033[2147483647M'", onlyMarker],
  ['delete characters', "printf '\\033[5;4H\\033[2147483647P'", keptThree],
  ['insert characters', "printf '\\033[5;4H\\033[2147483647@'", keptThree],
  ['erase characters', "printf '\\033[5;4H\\033[2147483647X'", keptThree],
  ['repeat the last character', "printf 'x\\033[999999999b'", filledWithX(999999999)],
  ['forward tab stops', `printf '\\033[5;1H${I8}Q\\r\\n'`, lastColumn],
  ['backward tab stops', `printf '\\033[5;30H${Z8}Q\\r\\n'`, firstColumn],
  ['C1 CSI', "printf '\\302\\2332147483647S\\033[H'", onlyMarker],
  ['leading zeros, a sub-parameter and more parameters', "printf '\\033[00000002147483647:2;5;7S\\033[H'", onlyMarker],
  // Enough digits in the first event that they alone would be a count of minutes.
  ['split between two events', "printf '\\033[21474836'; sleep 1; printf '47S\\033[H'", onlyMarker],
];

// Numbered lines over the whole screen and some scrollback, the last one left with the cursor at
// its start, so that whatever a sequence leaves of them shows.
const FILL_SCREEN = (rows) => `printf 'line-%03d abcdefghijklmnop\\n' $(seq 1 ${rows + 4}); printf 'line-end abcdefghijklmnop\\r'`;

// Types the commands that fill the screen, print the sequence and then the marker (computed by
// the shell, so the echoed command never shows it).
async function printInTab(app, id, commands, k) {
  await inPage(app, 'terminalTabs.get(args[0]).term.focus();', id);
  const rows = await inPage(app, 'return terminalTabs.get(args[0]).term.rows;', id);
  await typeInto(app, `clear; ${FILL_SCREEN(rows)}; ${commands}; printf 'SEQ-%s-END\\n' $((40+${k}))\n`);
  return `SEQ-${40 + k}-END`;
}

// Fails unless the screen shows what `check` wants.
async function checkScreen(app, id, marker, check, what) {
  const s = await screenOf(app, id);
  const m = s.lines.findIndex((l) => l.includes(marker));
  const problem = check(s, m, marker);
  const shown = s.lines.slice(s.top, s.top + s.rows).map((l) => (l.length > 40 ? `${l.slice(0, 40)}...` : l));
  assert.equal(problem, '', `${what}, the screen:\n${shown.join('\n')}`);
}

const tests = {};
SEQUENCES.forEach(([name, commands, check], k) => {
  tests[`${name}: the marker after it is shown, and the screen the full count gives`] = async (app) => {
    const id = await activeTerminal(app);
    if (name.startsWith('split')) {
      await inPage(
        app,
        `
        const { listen } = await import('/base/bridge.js');
        window.__splitSeen = false;
        listen('pty-output', (ev) => { if (ev.payload.id === args[0] && ev.payload.data.endsWith('\\x1b[21474836')) window.__splitSeen = true; });`,
        id,
      );
    }
    const marker = await printInTab(app, id, commands, k + 2);
    await waitForText(app, id, marker, `the marker after ${name}`);
    await checkScreen(app, id, marker, check, name);
    if (name.startsWith('split')) assert.ok(await inPage(app, 'return window.__splitSeen;'), 'an event ended inside the sequence');
  };
});

// Opens a second tab so that `id` is hidden, and waits until the core has heard of it.
async function hide(app, id) {
  const other = await openLocalFromTree(app);
  await inPage(app, "const { invoke } = await import('/base/bridge.js'); await invoke('app_build_version');");
  assert.equal(await inPage(app, 'return terminalTabs.get(args[0]).containerEl.classList.contains("active");', id), false);
  return other;
}

const show = (app, id) => inPage(app, "const { activateTab } = await import('/workspace/tabs.js'); activateTab(args[0]);", id);

// Writes commands into a hidden tab's shell after filling its screen; `done` is touched once they
// have run.
async function runHidden(app, id, commands, done) {
  const rows = await inPage(app, 'return terminalTabs.get(args[0]).term.rows;', id);
  await inPage(
    app,
    "const { invoke } = await import('/base/bridge.js'); await invoke('write_to_server', { id: args[0], data: args[1] });",
    id,
    `clear; ${FILL_SCREEN(rows)}; ${commands}; touch ${done}\n`,
  );
}

Object.assign(tests, {
  'a hidden tab: what the core kept is bounded once the tab is shown': async (app) => {
    const id = await openLocalFromTree(app);
    await hide(app, id);
    const done = path.join(app.home, 'kept-by-core');
    await runHidden(
      app,
      id,
      "printf '\\033[2147483647Sx\\033[2147483647b\\033[2147483647S\\033[H'; printf 'KEPT-%s-END\\n' $((40+2))",
      done,
    );
    await app.waitFor(() => fs.existsSync(done), { interval: 250, what: 'the hidden commands to run' });
    assert.equal(await inPage(app, 'return terminalTabs.get(args[0])._offscreenBuf;', id), null, 'the page held output');
    await show(app, id);
    await waitForText(app, id, 'KEPT-42-END', 'the marker once the tab is shown');
    await checkScreen(app, id, 'KEPT-42-END', onlyMarker, 'the shown tab');
  },

  'a hidden tab: output held by the page is bounded once the tab is shown': async (app) => {
    const id = await openLocalFromTree(app);
    // The core hears of the hide only once the marker has reached the page, so everything the
    // commands print is held by the page.
    await inPage(
      app,
      `
      const { listen } = await import('/base/bridge.js');
      window.__markerArrived = false;
      window.__hideSent = false;
      listen('pty-output', (ev) => { if (ev.payload.id === args[0] && ev.payload.data.includes('HELD-42-END')) window.__markerArrived = true; });
      const channel = window.webkit.messageHandlers.skelvane;
      const post = channel.postMessage;
      channel.postMessage = function (text) {
        if (!String(text).startsWith('"hide_server"')) return post.call(this, text);
        channel.postMessage = post;
        return new Promise((resolve) => {
          const wait = setInterval(() => {
            if (!window.__markerArrived) return;
            clearInterval(wait);
            resolve(post.call(this, text));
            window.__hideSent = true;
          }, 10);
        });
      };`,
      id,
    );
    await openLocalFromTree(app);
    const done = path.join(app.home, 'held-by-page');
    await runHidden(
      app,
      id,
      "printf '\\033[2147483647Sx\\033[2147483647b\\033[2147483647S\\033[H'; printf 'HELD-%s-END\\n' $((40+2))",
      done,
    );
    // The hide held back goes out up to a tick after the marker; the show's message must follow
    // it, or the core would keep the session's output for good.
    await app.waitFor(() => inPage(app, 'return window.__markerArrived && window.__hideSent;'), {
      what: 'the marker to reach the page and the hide to be sent',
    });
    assert.ok(await inPage(app, 'return (terminalTabs.get(args[0])._offscreenBuf || "").includes("HELD-42-END");', id), 'held by the page');
    await show(app, id);
    await waitForText(app, id, 'HELD-42-END', 'the marker once the tab is shown');
    await checkScreen(app, id, 'HELD-42-END', onlyMarker, 'the shown tab');
  },

  'a stream of repeats reaches the emulator a screenful of repeated cells at a time, nothing left out': async (app) => {
    // Each repeat at its bound prints screen and scrollback whole; 300 of them in one write kept
    // the page's thread for as long as all of them take, with no task between.
    const id = await activeTerminal(app);
    await inPage(
      app,
      `
      const term = terminalTabs.get(args[0]).term;
      const seen = (window.__repeats = { most: 0, writes: 0 });
      const write = term.write.bind(term);
      term.write = (data, parsed) => {
        const cut = (data.match(/\\x1b\\[\\d{5,}b/g) || []).length;
        seen.most = Math.max(seen.most, cut);
        if (cut) seen.writes++;
        return write(data, parsed);
      };`,
      id,
    );
    const marker = await printInTab(app, id, "printf 'x\\033[999999999b%.0s' $(seq 1 300)", 30);
    await waitForText(app, id, marker, 'the marker after the repeats');
    const seen = await inPage(app, 'const s = window.__repeats; delete terminalTabs.get(args[0]).term.write; return s;', id);
    await checkScreen(app, id, marker, filledWithX(300 * 999999999 + 299), 'after the repeats');
    assert.ok(seen.most <= 1 && seen.writes >= 300, `repeats at their bound per write: ${JSON.stringify(seen)}`);
  },

  'what is acknowledged is what was received, where the bound shortens the text': async (app) => {
    await app.recordRequests();
    const id = (await inPage(app, 'return terminalState.sessionCounter;')) + 1;
    await inPage(
      app,
      `
      const { listen } = await import('/base/bridge.js');
      window.__received = 0;
      listen('pty-output', (ev) => { if (ev.payload.id === args[0]) window.__received += ev.payload.data.length; });`,
      id,
    );
    assert.equal(await openLocalFromTree(app), id);
    const marker = await printInTab(app, id, "for i in $(seq 1 200); do printf '\\033[2147483647S\\033[0000099999999L'; done", 3);
    await waitForText(app, id, marker, 'the marker after the sequences');
    const acknowledged = acknowledgedChars(app, id);
    const counts = { acknowledged: 0, received: 0 };
    // Output may still be on its way, and its acknowledgement after it: equal once both settle.
    await app.waitFor(
      async () => {
        counts.acknowledged = await acknowledged();
        counts.received = await inPage(app, 'return window.__received;');
        return counts.acknowledged === counts.received;
      },
      { what: 'the acknowledgements to add up to what was received', seen: () => JSON.stringify(counts) },
    );
  },
});

module.exports = { tests };
