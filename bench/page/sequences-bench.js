// Sequences with a huge count, in the real window: a local tab prints each one with `printf`;
// the moment the "pty-output" event that carries it arrives, the page sends an invoke
// (app_build_version) and times its answer, which waits for whatever holds the page's thread
// (the emulator parsing the sequence); then the time until a marker printed after it is parsed.
// `\033[10S` is the yardstick. Rounds go through the cases in turn; printed per case: the
// median and the slowest of each figure, with the machine's load. Then what the bound itself
// costs on plain and on colour-heavy text, with the emulator alone.
// BENCH_SEQUENCES=NAME,NAME... picks cases by name; BENCH_ROUNDS sets the rounds (5),
// BENCH_BOUND_MB the text for the bound's cost (20).
'use strict';

const { startBenchWindow, inPage, openLocalTab, loadAverage: load } = require('./bench-window');

const ROUNDS = Number(process.env.BENCH_ROUNDS || 5);
const BOUND_MB = Number(process.env.BENCH_BOUND_MB || 20);
// Long enough for the unbounded counts of the emulator's own handlers to end on a slow machine
// (the first row of the table took up to minutes there): only a hang stop.
const STOP_MS = 900000;

// name, the printf format (\033 is ESC).
const CASES = [
  ['10S', '\\033[10S'],
  ['9999999S', '\\033[9999999S'],
  ['99999999L', '\\033[99999999L'],
  ['99999999M+P', '\\033[99999999M\\033[99999999P'],
  ['999999999S+T', '\\033[999999999S\\033[999999999T'],
  ['x+999999999b', 'x\\033[999999999b'],
  ['2147483647S', '\\033[2147483647S'],
  ['2147483647I+Z', '\\033[2147483647I\\033[2147483647Z'],
  ['2147483647@+X', '\\033[2147483647@\\033[2147483647X'],
  // A stream of repeats, each at its bound: the page hands them over a screenful of cells at a time.
  ['100 x (x+999999999b)', 'x\\033[999999999b'.repeat(100)],
];

const page = (app, body, ...args) => inPage(app, body, args, STOP_MS + 60000);

// One case once: {round, marker} in milliseconds; round is null when no event carried the
// whole sequence (it was split between two).
function timeCase(app, id, format, k, stopMs) {
  return page(
    app,
    `
    const [id, format, k, stopMs] = args;
    const printed = format.split('\\\\033').join('\\x1b');
    const term = terminalTabs.get(id).term;
    const marker = 'SEQ-' + (42 + k) + '-END';
    let answered = null;
    const unlisten = listen('pty-output', (ev) => {
      if (ev.payload.id !== id || answered || !ev.payload.data.includes(printed)) return;
      const t0 = performance.now();
      answered = invoke('app_build_version').then(() => performance.now() - t0);
    });
    const shows = () => {
      const b = term.buffer.active;
      for (let y = 0; y < b.length; y++) if (b.getLine(y).translateToString(true).includes(marker)) return true;
      return false;
    };
    const t0 = performance.now();
    await new Promise((resolve, reject) => {
      const stop = setTimeout(() => { sub.dispose(); reject(new Error('no marker after ' + format + ' within ' + stopMs + ' ms')); }, stopMs);
      const sub = term.onWriteParsed(() => {
        if (!shows()) return;
        clearTimeout(stop);
        sub.dispose();
        resolve();
      });
      invoke('write_to_server', { id, data: "clear; printf '" + format + "'; echo; echo SEQ-$((42+" + k + "))-END\\n" });
    });
    const marked = performance.now() - t0;
    unlisten();
    return { round: answered ? await answered : null, marker: marked };`,
    id,
    format,
    k,
    stopMs,
  );
}

// The bound's own cost: plain and colour-heavy text (64 KiB pieces, MB megabytes) written
// straight into the tab's emulator, with and without the bound in front (each first in every
// other round), and the bound alone;
// then a repeat at its bound against the same characters written as text. Rounds interleaved;
// medians in MB/s and ms.
function timeBoundCost(app, id, mb, rounds) {
  return page(
    app,
    `
    const [id, mb, rounds] = args;
    const { CountBound } = await import('/terminal/count-bound.js');
    const term = terminalTabs.get(id).term;
    const screen = { cols: term.cols, rows: term.rows, scrollback: term.options.scrollback };
    const plain = () => 'The quick brown fox jumps over the lazy dog 0123456789 abcdefghijklmnopqrstuvwx\\r\\n';
    const colour = (i) => '\\x1b[3' + (i % 8) + 'mThe\\x1b[0m \\x1b[1;4' + ((i + 1) % 8) + 'mquick\\x1b[0m \\x1b[38;5;' + (i % 256) +
      'mbrown\\x1b[m \\x1b[38;2;' + (i % 256) + ';100;50mfox\\x1b[0m \\x1b[7mjumps\\x1b[27m over ' + i + '\\x1b[K\\r\\n';
    const piece = (line) => { let s = ''; for (let i = 0; s.length < 65536; i++) s += line(i); return s; };
    const texts = { plain: piece(plain), colour: piece(colour) };
    const parsed = (write) => new Promise((resolve) => write(resolve));
    const time = async (run) => { const t0 = performance.now(); await run(); return performance.now() - t0; };
    const out = {};
    for (const [kind, text] of Object.entries(texts)) out[kind] = { emulator: [], bounded: [], bound: [], escapes: (text.match(/\\x1b/g) || []).length };
    for (let r = 0; r < rounds; r++) {
      for (const [kind, text] of Object.entries(texts)) {
        const n = Math.round((mb * 1048576) / text.length);
        const megabytes = (n * text.length) / 1048576;
        const speed = (ms) => megabytes / (ms / 1000);
        const emulatorRun = async () => {
          term.clear();
          out[kind].emulator.push(speed(await time(() => parsed((done) => { for (let i = 0; i < n; i++) term.write(text, i === n - 1 ? done : undefined); }))));
        };
        const boundedRun = async () => {
          term.clear();
          const bound = new CountBound();
          out[kind].bounded.push(speed(await time(() => parsed((done) => {
            for (let i = 0; i < n; i++) term.write(bound.filter(text, screen), i === n - 1 ? done : undefined);
          }))));
        };
        // Each goes first in every other round: the second of two runs is not the same as the first.
        for (const run of r % 2 ? [boundedRun, emulatorRun] : [emulatorRun, boundedRun]) await run();
        // The bound alone is quick and the page's clock coarse (1 ms): as many rounds as fill 300 ms.
        const alone = new CountBound();
        let pieces = 0;
        const t0 = performance.now();
        while (performance.now() - t0 < 300) for (let i = 0; i < 16; i++, pieces++) alone.filter(text, screen);
        out[kind].bound.push((pieces * text.length) / 1048576 / ((performance.now() - t0) / 1000));
      }
    }
    const cells = screen.cols * (screen.rows + screen.scrollback);
    const repeat = { sequence: [], text: [], cells };
    for (let r = 0; r < rounds; r++) {
      term.clear();
      repeat.sequence.push(await time(() => parsed((done) => term.write('x\\x1b[' + (cells - 1) + 'b', done))));
      term.clear();
      repeat.text.push(await time(() => parsed((done) => term.write('x'.repeat(cells), done))));
    }
    term.clear();
    return { out, repeat };`,
    id,
    mb,
    rounds,
  );
}

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  const mid = Math.floor(s.length / 2);
  return s.length % 2 ? s[mid] : (s[mid - 1] + s[mid]) / 2;
};
const ms = (x) => `${x.toFixed(1)} ms`;

async function benchSequences() {
  const wanted = process.env.BENCH_SEQUENCES ? process.env.BENCH_SEQUENCES.split(',') : null;
  const cases = CASES.filter(([name]) => !wanted || wanted.includes(name));
  const app = await startBenchWindow();
  try {
    const id = await openLocalTab(app);
    const size = await page(app, 'const t = terminalTabs.get(args[0]).term; return [t.cols, t.rows, t.options.scrollback];', id);
    const results = new Map(cases.map(([name]) => [name, { round: [], marker: [], split: 0 }]));
    const loads = [load()];
    let k = 0;
    for (let r = 0; r < ROUNDS; r++) {
      for (const [name, format] of cases) {
        const t = await timeCase(app, id, format, k++, STOP_MS);
        const entry = results.get(name);
        if (t.round === null) entry.split++;
        else entry.round.push(t.round);
        entry.marker.push(t.marker);
      }
    }
    loads.push(load());
    console.log(`sequences printed in a local tab of ${size[0]} x ${size[1]} with ${size[2]} lines of scrollback, ${ROUNDS} rounds`);
    console.log(`  (load ${loads.join(' -> ')}); invoke answered after the event that carries the sequence, marker parsed after it:`);
    for (const [name] of cases) {
      const { round, marker, split } = results.get(name);
      const rounds = round.length ? `median ${ms(median(round))}, slowest ${ms(Math.max(...round))}` : 'none whole in one event';
      const splitNote = split ? ` (${split} split between events)` : '';
      console.log(
        `  ${name.padEnd(14)} invoke ${rounds}${splitNote}; marker median ${ms(median(marker))}, slowest ${ms(Math.max(...marker))}`,
      );
    }
    const cost = await timeBoundCost(app, id, BOUND_MB, ROUNDS);
    console.log(`the bound's own cost, ${BOUND_MB} MB in 64 KiB pieces straight into the emulator (load ${load()}), MB/s:`);
    for (const [kind, { emulator, bounded, bound, escapes }] of Object.entries(cost.out)) {
      const figures = `emulator ${median(emulator).toFixed(1)}, bound then emulator ${median(bounded).toFixed(1)}, bound alone ${median(bound).toFixed(0)}`;
      console.log(`  ${kind.padEnd(7)} (${escapes} ESC a piece): ${figures}`);
    }
    const { sequence, text, cells } = cost.repeat;
    console.log(
      `  a repeat filling screen and scrollback (${cells} cells): ${ms(median(sequence))}, the same characters as text ${ms(median(text))}`,
    );
  } finally {
    try {
      await app.close();
    } catch (_) {
      /* leftovers of a temporary home */
    }
  }
}

module.exports = { benchSequences };
