// Many terminal tabs at once, in the real window: TABS hidden local tabs each `cat` a file of
// TAB_MB MB (half of them a file of very long lines that are half invalid UTF-8), while one
// shown tab sits at an idle shell. Printed: the shown tab's keystroke echo (from the key sent to
// its echo parsed by the emulator) and an invoke round trip, idle and during the flood, as
// percentiles; each hidden program's run time against the same program writing to /dev/null
// and in a bare pseudo terminal (`script`), both run side by side before and after; and the
// proportional set size (PSS, /proc/PID/smaps_rollup) of the core and of the web process idle,
// while flooding (highest sample), once the floods have ended, and after every hidden tab has
// been closed (10 s and SETTLE_S s later). With SKELVANE_REF_BIN (bench/page/run --against REF)
// another build's program runs the same, and the two are compared at the end (BENCH_TABS_ROUNDS
// rounds, the order turning).
'use strict';

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawn } = require('node:child_process');
const { sleep } = require('../../tests/e2e/harness');
const { startBenchWindow, inPage, openLocalTab, loadAverage: load } = require('./bench-window');
const { pssMb } = require('../../tests/e2e/terminal-helpers');

const TABS = Number(process.env.BENCH_TABS || 20);
const TAB_MB = Number(process.env.BENCH_TAB_MB || 30);
const SETTLE_S = Number(process.env.BENCH_SETTLE_S || 60);

const page = (app, body, ...args) => inPage(app, body, args);

// A text file of short lines, and a file of 1 MiB lines where half the bytes are invalid UTF-8
// (stray continuation bytes, bad leads, cut sequences; no control characters).
function makeFiles(dir) {
  const size = TAB_MB * 1048576;
  const write = (name, unit) => {
    const file = path.join(dir, name);
    const chunk = Buffer.concat(Array(Math.ceil(1048576 / unit.length)).fill(unit)).subarray(0, 1048575);
    const line = Buffer.concat([chunk, Buffer.from('\n')]);
    const fd = fs.openSync(file, 'w');
    for (let at = 0; at < size; at += line.length) fs.writeSync(fd, line);
    fs.closeSync(fd);
    return file;
  };
  const text = path.join(dir, 'text.txt');
  const line = 'The quick brown fox jumps over the lazy dog 0123456789 abcdefghijklmnopqrstuvwx\n';
  fs.writeFileSync(text, line.repeat(Math.round(size / line.length)));
  const invalid = write(
    'invalid.bin',
    Buffer.from([
      0x62, 0x61, 0x64, 0x20, 0xff, 0xfe, 0x20, 0xc3, 0x28, 0x20, 0xe2, 0x82, 0x28, 0x20, 0xf0, 0x28, 0x8c, 0xbc, 0x80, 0x9f, 0x75, 0x74,
      0x66, 0x20,
    ]),
  );
  return [text, invalid];
}

// Runs `argv` `n` times at once; the milliseconds each took.
function runTogether(n, argv) {
  return Promise.all(
    Array.from(
      { length: n },
      () =>
        new Promise((resolve, reject) => {
          const t0 = process.hrtime.bigint();
          const child = spawn(argv[0], argv.slice(1), { stdio: 'ignore' });
          child.on('error', reject);
          child.on('exit', () => resolve(Number(process.hrtime.bigint() - t0) / 1e6));
        }),
    ),
  );
}

// The hidden tabs' programs without the program: to /dev/null, and each in a bare pseudo
// terminal read by `script`; half of them on each file, like the tabs.
const half = (files, make) =>
  Promise.all([runTogether(Math.ceil(TABS / 2), make(files[0])), runTogether(Math.floor(TABS / 2), make(files[1]))]).then(([a, b]) =>
    a.concat(b),
  );
const toDevNull = (files) => half(files, (f) => ['sh', '-c', `cat '${f}' > /dev/null`]);
const inBarePty = (files) => half(files, (f) => ['script', '-qec', `cat '${f}'`, '/dev/null']);

const pct = (xs, p) => {
  if (!xs.length) return NaN;
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.ceil((p / 100) * s.length) - 1)];
};
const spread = (xs) => `p50 ${pct(xs, 50).toFixed(1)}, p95 ${pct(xs, 95).toFixed(1)}, max ${pct(xs, 100).toFixed(1)} ms (${xs.length})`;
const secs = (xs) => `median ${(pct(xs, 50) / 1000).toFixed(2)} s, slowest ${(pct(xs, 100) / 1000).toFixed(2)} s`;

// Starts sampling in the page until stopLatency: an invoke round trip, then a key sent to the
// shown tab's shell until its echo is parsed, every 25 ms; the line is emptied (Ctrl-U) now and
// then.
function startLatency(app, id) {
  return page(
    app,
    `
    const [id] = args;
    const term = terminalTabs.get(id).term;
    const pause = (t) => new Promise((r) => setTimeout(r, t));
    const run = window.__latency = { echo: [], round: [], stop: false, ended: null };
    run.ended = (async () => {
      while (!run.stop) {
        let t0 = performance.now();
        await invoke('app_build_version');
        run.round.push(performance.now() - t0);
        t0 = performance.now();
        const parsed = await new Promise((resolve) => {
          const timer = setTimeout(() => { sub.dispose(); resolve(false); }, 5000);
          const sub = term.onWriteParsed(() => { clearTimeout(timer); sub.dispose(); resolve(true); });
          invoke('write_to_server', { id, data: 'x' });
        });
        run.echo.push(parsed ? performance.now() - t0 : 5000);
        if (run.echo.length % 40 === 0) {
          await invoke('write_to_server', { id, data: '\\x15' });
          await pause(150);
        }
        await pause(25);
      }
      await invoke('write_to_server', { id, data: '\\x15' });
      await pause(150);
    })();
    return true;`,
    id,
  );
}

function stopLatency(app) {
  return page(
    app,
    `
    const run = window.__latency;
    run.stop = true;
    await run.ended;
    return { echo: run.echo, round: run.round };`,
  );
}

async function sampleLatency(app, id, ms) {
  await startLatency(app, id);
  await sleep(ms);
  return stopLatency(app);
}

// The least PSS of the core and of the web process over `ms` (what a burst left has settled).
async function settledPss(app, ms) {
  const least = [Infinity, Infinity];
  for (const end = Date.now() + ms; Date.now() < end;) {
    least[0] = Math.min(least[0], pssMb(app, 'skelvane'));
    least[1] = Math.min(least[1], pssMb(app, 'WebKitWebProces'));
    await sleep(250);
  }
  return least;
}

const mb = ([core, web]) => `core ${core.toFixed(0)} MB, web process ${web.toFixed(0)} MB`;

// One side's run: `label` names it in the figures, `binary` is its program (undefined: the
// working tree's). Answers what the summary compares.
async function benchTabsOf(label, binary, files, dir) {
  const app = await startBenchWindow(binary ? { binary } : {});
  const summary = {};
  try {
    await sleep(2000);
    const empty = await settledPss(app, 3000);
    const hidden = [];
    for (let i = 0; i < TABS; i++) hidden.push(await openLocalTab(app));
    const shown = await openLocalTab(app);
    console.log(`${label}: ${TABS} hidden local tabs, each printing ${TAB_MB} MB (every second one 1 MiB lines, half the`);
    console.log(`  bytes invalid UTF-8), and one shown tab at an idle shell (${os.cpus().length} CPUs):`);
    const before = { devNull: await toDevNull(files), barePty: await inBarePty(files) };
    const idle = await settledPss(app, 3000);
    const idleLatency = await sampleLatency(app, shown, 4000);
    console.log(`  no tab open: ${mb(empty)}`);
    console.log(`  all tabs open, idle (load ${load()}): ${mb(idle)}`);
    summary.idleWeb = idle[1];
    console.log(`    echo   ${spread(idleLatency.echo)}`);
    console.log(`    invoke ${spread(idleLatency.round)}`);

    for (const f of fs.readdirSync(dir)) if (f.startsWith('ms-')) fs.rmSync(path.join(dir, f)); // an earlier side's
    const t0 = Date.now();
    await page(
      app,
      `
      const [ids, files, dir] = args;
      ids.forEach((id, k) => invoke('write_to_server', { id, data:
        's=$(date +%s%N); cat ' + files[k % 2] + '; e=$(date +%s%N); echo $(( (e - s) / 1000000 )) > ' + dir + '/ms-' + k + '\\n' }));`,
      hidden,
      files,
      dir,
    );
    const peak = [0, 0];
    const loads = [load()];
    await startLatency(app, shown);
    const doneMs = () =>
      hidden.map((_, k) => {
        try {
          return Number(fs.readFileSync(path.join(dir, `ms-${k}`), 'utf8'));
        } catch (_) {
          return null;
        }
      });
    for (;;) {
      await sleep(250);
      peak[0] = Math.max(peak[0], pssMb(app, 'skelvane'));
      peak[1] = Math.max(peak[1], pssMb(app, 'WebKitWebProces'));
      if (doneMs().every((ms) => ms !== null && !Number.isNaN(ms))) break;
      if (Date.now() - t0 > 900000) throw new Error(`the floods did not end: ${JSON.stringify(doneMs())}`);
    }
    const wall = Date.now() - t0;
    const { echo, round } = await stopLatency(app);
    loads.push(load());
    const programs = doneMs();
    const flooded = await settledPss(app, 3000);
    console.log(`  flooding (load ${loads.join(' -> ')}): highest ${mb(peak)}`);
    console.log(`    echo   ${spread(echo)}`);
    console.log(`    invoke ${spread(round)}`);
    summary.invoke = round;
    summary.echo = echo;
    summary.floodLoad = loads.join(' -> ');
    summary.programs = programs;
    console.log(`  the hidden programs: ${secs(programs)} (all ended ${(wall / 1000).toFixed(1)} s after the start)`);
    const after = { devNull: await toDevNull(files) };
    // The machine as busy as under the floods, the program idle: the same programs in bare
    // pseudo terminals outside it, while the shown tab is sampled.
    await startLatency(app, shown);
    after.barePty = await inBarePty(files);
    const outside = await stopLatency(app);
    console.log(`    the same programs to /dev/null:        ${secs(before.devNull)} before, ${secs(after.devNull)} after`);
    console.log(`    the same programs in a bare pty (script): ${secs(before.barePty)} before, ${secs(after.barePty)} after`);
    console.log(`  the shown tab while the same programs run in bare ptys outside the program (load ${load()}):`);
    console.log(`    echo   ${spread(outside.echo)}`);
    console.log(`    invoke ${spread(outside.round)}`);
    console.log(`  floods ended, tabs still open: ${mb(flooded)}`);

    await page(
      app,
      `
      const { closeTab } = await import('/workspace/tabs.js');
      for (const id of args[0]) closeTab(id);`,
      hidden,
    );
    const closedAt = Date.now();
    await sleep(8000);
    const closed10 = await settledPss(app, 2000);
    console.log(`  every hidden tab closed, 10 s later: ${mb(closed10)} (load ${load()})`);
    await sleep(Math.max(0, SETTLE_S * 1000 - (Date.now() - closedAt) - 2000));
    const closedLate = await settledPss(app, 2000);
    console.log(
      `  ${SETTLE_S} s later: ${mb(closedLate)}; above all tabs open, idle: core ${(closedLate[0] - idle[0]).toFixed(0)} MB, web process ${(closedLate[1] - idle[1]).toFixed(0)} MB`,
    );
    await page(
      app,
      `
      const { closeTab } = await import('/workspace/tabs.js');
      closeTab(args[0]);`,
      shown,
    );
    await sleep(8000);
    const none = await settledPss(app, 2000);
    console.log(
      `  the shown tab closed too, 10 s later: ${mb(none)}; above no tab open: core ${(none[0] - empty[0]).toFixed(0)} MB, web process ${(none[1] - empty[1]).toFixed(0)} MB`,
    );
  } finally {
    try {
      await app.close();
    } catch (_) {
      /* leftovers of a temporary home */
    }
  }
  return summary;
}

// The working tree's program, and with SKELVANE_REF_BIN another build's beside it; the figures
// the two are compared on last. A side run later meets a busier machine (the floods before it
// still count in the load, the page cache holds other files), so with BENCH_TABS_ROUNDS rounds
// the order turns every round (REF first, then the working tree's first, ...) and each side's
// samples are taken together.
async function benchTabs() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'skelvane-bench-tabs-'));
  const files = makeFiles(dir);
  const rounds = Number(process.env.BENCH_TABS_ROUNDS || 1);
  const sides = process.env.SKELVANE_REF_BIN
    ? [
        ['REF', process.env.SKELVANE_REF_BIN],
        ['new', undefined],
      ]
    : [['new', undefined]];
  const summaries = new Map(sides.map(([label]) => [label, []]));
  try {
    for (let round = 0; round < rounds; round++) {
      const order = round % 2 ? [...sides].reverse() : sides;
      for (const [label, binary] of order) summaries.get(label).push(await benchTabsOf(label, binary, files, dir));
    }
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
  console.log(
    `${TABS} hidden tabs flooding, one shown (${os.cpus().length} CPUs${rounds > 1 ? `, ${rounds} rounds, order turning` : ''}):`,
  );
  const all = (runs, key) => runs.flatMap((r) => r[key]);
  const idleWeb = (runs) => pct(all(runs, 'idleWeb'), 50);
  for (const [label, runs] of summaries) {
    const invoke = all(runs, 'invoke');
    console.log(
      `  ${label.padEnd(3)} invoke round trip p50 ${pct(invoke, 50).toFixed(1)} ms, p95 ${pct(invoke, 95).toFixed(1)} ms; echo p95 ${pct(all(runs, 'echo'), 95).toFixed(1)} ms;` +
        ` the hidden programs ${secs(all(runs, 'programs'))} (load ${runs.map((r) => r.floodLoad).join(', ')}); web process PSS, all tabs open and idle: ${idleWeb(runs).toFixed(0)} MB`,
    );
  }
  if (summaries.size === 2) {
    console.log(
      `  web process, all tabs open and idle: new - REF = ${(idleWeb(summaries.get('new')) - idleWeb(summaries.get('REF'))).toFixed(0)} MB`,
    );
  }
}

module.exports = { benchTabs };
