// Sequences with a huge count, in the real window: a local tab prints each one with `printf`;
// the moment the "pty-output" event that carries it arrives, the page sends an invoke
// (app_build_version) and times its answer, which waits for whatever holds the page's thread
// (the emulator parsing the sequence); then the time until a marker printed after it is parsed.
// `\033[10S` is the yardstick. Rounds go through the cases in turn; printed per case: the
// median and the slowest of each figure, with the machine's load.
// BENCH_SEQUENCES=NAME,NAME... picks cases by name; BENCH_ROUNDS sets the rounds (5).
'use strict';

const { startBenchWindow, loadAverage: load } = require('./bench-window');

const ROUNDS = Number(process.env.BENCH_ROUNDS || 5);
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
];

async function page(app, body, ...args) {
  await app.driver.manage().setTimeouts({ script: STOP_MS + 60000 });
  const r = await app.driver.executeAsyncScript(
    `
    const done = arguments[arguments.length - 1];
    const args = Array.prototype.slice.call(arguments, 0, -1);
    (async () => {
      const { state } = await import('/base/state.js');
      const { terminalTabs, terminalState } = await import('/terminal/tab-state.js');
      const { invoke, listen } = await import('/base/bridge.js');
      ${body}
    })().then((v) => done(JSON.stringify({ v })), (e) => done(JSON.stringify({ e: String(e && e.stack || e) })));`,
    ...args,
  );
  const { v, e } = JSON.parse(r);
  if (e) throw new Error(e);
  return v;
}

function openLocal(app) {
  return page(
    app,
    `
    const { openTab } = await import('/terminal/tabs.js');
    const local = state.servers.find((s) => s.host === '127.0.0.1' || s.host === 'localhost');
    await openTab(local);
    const id = terminalState.sessionCounter;
    for (let i = 0; i < 600; i++) {
      const b = terminalTabs.get(id).term.buffer.active;
      if (b.getLine(b.cursorY + b.baseY).translateToString(true).trim() !== '') return id;
      await new Promise((r) => setTimeout(r, 50));
    }
    throw new Error('no prompt in tab ' + id);`,
  );
}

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
    const id = await openLocal(app);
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
  } finally {
    try {
      await app.close();
    } catch (_) {
      /* leftovers of a temporary home */
    }
  }
}

module.exports = { benchSequences };
