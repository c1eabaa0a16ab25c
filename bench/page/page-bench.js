// Page benchmarks in the real window (run through bench/page/run under Xvfb):
//  1. start to server tree shown, with 1,000 servers in 20 groups, beside the first-run
//     catalogue, each as the wall time from the WebDriver session request (program start)
//     and as the page's own time from navigation start;
//  2. output throughput of a terminal tab: `cat` of a 100 MB text file until the page has
//     parsed a sentinel printed after it (every character: the page skips nothing), against the
//     same `cat` in xterm and in a VTE terminal (xfce4-terminal) on the same display, runs
//     interleaved; the emulator alone on the same text (the page's share of the time); then
//     Ctrl-C into the tab while it prints the file, keystroke echo while idle,
//     and the memory of the web process and the core after the shown flood;
//  3. a hidden tab flooded with the same file: what it is given when shown stays capped, its
//     program is not held up, and neither the web process's memory nor the core's follows the
//     flood;
//  4. the catalogue's list tabs and network graph with 1,000 servers and 3,000 services
//     (catalogue-bench.js);
//  5. 20 hidden tabs flooding and one shown idle tab: the shown tab's echo and invoke round
//     trips, the hidden programs' run time, the memory of core and web process (tabs-bench.js);
//  6. sequences with a huge count (scroll, insert and delete lines, repeat...): an invoke round
//     trip right after each, against one after `\033[10S` (sequences-bench.js).
//  7. terminal output in a shown tab, plain text and four escape-heavy shapes, against xterm
//     and xfce4-terminal and another build's window (output-bench.js).
// Prints figures only; nothing here is a pass/fail test.
'use strict';

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { startApp, makeHome, sleep } = require('../../tests/e2e/harness');
const { rssMb } = require('../../tests/e2e/terminal-helpers');
const { serverRecord } = require('../../tests/e2e/ui');
const { benchCatalogue } = require('./catalogue-bench');
const { benchTabs } = require('./tabs-bench');
const { benchSequences } = require('./sequences-bench');
const { benchOutput } = require('./output-bench');
const { startBenchWindow, nativeMs } = require('./bench-window');

const SERVERS = Number(process.env.BENCH_SERVERS || 1000);
const GROUPS = 20;
const FLOOD_MB = Number(process.env.BENCH_FLOOD_MB || 100);
// The sentinel is computed by the shell, so the echoed command line never matches it.
const sentinelCmd = (k) => `echo; echo BENCH-$((6*7+${k}))-DONE`;
const sentinel = (k) => `BENCH-${42 + k}-DONE`;

// The web process may still be writing its shader cache while the home is removed.
async function closeApp(app) {
  try {
    await app.close();
  } catch (_) {
    /* leftovers of a temporary home */
  }
}

// Of an even count, the mean of the middle two.
const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  const mid = Math.floor(s.length / 2);
  return s.length % 2 ? s[mid] : (s[mid - 1] + s[mid]) / 2;
};
const fmt = (ms) => `${(ms / 1000).toFixed(2)} s`;

async function page(app, body, ...args) {
  await app.driver.manage().setTimeouts({ script: 900000 });
  return app.driver.executeAsyncScript(
    `
    const done = arguments[arguments.length - 1];
    const args = Array.prototype.slice.call(arguments, 0, -1);
    (async () => {
      const { state } = await import('/base/state.js');
      const { terminalTabs, terminalState } = await import('/terminal/tab-state.js');
      // Whether a row of the emulator's screen, or one of the two above it, reads the given text.
      const showsRow = (term, text) => {
        const b = term.buffer.active;
        for (let y = Math.max(0, b.length - term.rows - 2); y < b.length; y++) {
          const l = b.getLine(y);
          if (l && l.translateToString(true) === text) return true;
        }
        return false;
      };
      ${body}
    })()
      .then(done, (e) => done({ pageError: String(e && e.stack || e) }));`,
    ...args,
  );
}

function dataDirOf(env) {
  return path.join(env.XDG_DATA_HOME, 'com.orbelin.skelvane');
}

// Builds a catalogue of SERVERS servers through the program itself and saves its files
// (catalogue and the data-protection key) so later starts can begin from a copy.
async function makeBigCatalogue() {
  const app = await startApp();
  const made = await page(
    app,
    `
    const { invoke } = await import('/base/bridge.js');
    const groups = [];
    for (let g = 0; g < ${GROUPS}; g++) groups.push(await invoke('db_add_group', { name: 'group-' + g, parentId: null }));
    for (let i = 0; i < ${SERVERS}; i++) {
      const g = groups[i % groups.length];
      await invoke('db_add_server', { server: { ...args[0], name: 'srv-' + String(i).padStart(4, '0'), group_id: g.id } });
    }
    return (await invoke('db_get_servers')).length;`,
    serverRecord({ host: '127.0.0.1', user: 'bench' }),
  );
  // The count includes the first-run entry.
  if (typeof made !== 'number') throw new Error(`catalogue not made: ${JSON.stringify(made)}`);
  const saved = fs.mkdtempSync(path.join(os.tmpdir(), 'skelvane-bench-cat-'));
  for (const f of fs.readdirSync(dataDirOf(app.env))) {
    if (f.startsWith('servers.db')) fs.copyFileSync(path.join(dataDirOf(app.env), f), path.join(saved, f));
  }
  const config = app.env.XDG_CONFIG_HOME;
  fs.cpSync(config, path.join(saved, 'config'), { recursive: true });
  await closeApp(app);
  return { dir: saved, servers: made };
}

async function timeStart(catalogueDir) {
  const env = makeHome();
  if (catalogueDir) {
    fs.mkdirSync(dataDirOf(env), { recursive: true });
    for (const f of fs.readdirSync(catalogueDir)) {
      if (f.startsWith('servers.db')) fs.copyFileSync(path.join(catalogueDir, f), path.join(dataDirOf(env), f));
    }
    fs.cpSync(path.join(catalogueDir, 'config'), env.XDG_CONFIG_HOME, { recursive: true });
  }
  const t0 = Date.now();
  const app = await startApp({ env, noWait: true });
  let count = 0;
  for (;;) {
    try {
      count = await app.driver.executeScript(
        'return window._paneResizeObserver ? document.querySelectorAll("#server-tree .tree-item").length : 0;',
      );
    } catch (_) {
      count = 0;
    }
    if (count > 0) break;
    if (Date.now() - t0 > 60000) throw new Error('tree never shown');
    await sleep(10);
  }
  const wall = Date.now() - t0;
  const inPage = await app.driver.executeScript('return performance.now();');
  // The catalogue load and tree build alone, repeated in the running page.
  const build = await page(
    app,
    `
    const { loadData } = await import('/catalogue/data.js');
    const { buildServerTree } = await import('/catalogue/tree.js');
    const load = [];
    const build = [];
    for (let i = 0; i < 5; i++) {
      const t = performance.now();
      await loadData();
      const t1 = performance.now();
      buildServerTree();
      document.getElementById('server-tree').getBoundingClientRect();
      load.push(t1 - t);
      build.push(performance.now() - t1);
    }
    const mid = (xs) => xs.sort((a, b) => a - b)[2];
    return { load: mid(load), build: mid(build) };`,
  );
  await closeApp(app);
  return { wall, inPage, count, build };
}

function makeFloodFile() {
  const file = path.join(os.tmpdir(), `skelvane-bench-${process.pid}.txt`);
  const line = 'The quick brown fox jumps over the lazy dog 0123456789 abcdefghijklmnopqrstuvwx\n';
  const chunk = line.repeat(Math.round((1 << 20) / line.length));
  const fd = fs.openSync(file, 'w');
  for (let i = 0; i < FLOOD_MB; i++) fs.writeSync(fd, chunk);
  fs.closeSync(fd);
  return file;
}

const webProcessRssMb = (app) => rssMb(app, 'WebKitWebProces');
const coreRssMb = (app, field) => rssMb(app, 'skelvane', field);

async function openLocalTab(app) {
  const id = await page(
    app,
    `
    const { openTab } = await import('/terminal/tabs.js');
    const local = state.servers.find((s) => s.host === '127.0.0.1' || s.host === 'localhost');
    await openTab(local);
    return terminalState.sessionCounter;`,
  );
  await page(
    app,
    `
    const id = args[0];
    for (let i = 0; i < 200; i++) {
      const b = terminalTabs.get(id).term.buffer.active;
      if (b.getLine(b.cursorY + b.baseY).translateToString(true).trim() !== '') return true;
      await new Promise((r) => setTimeout(r, 50));
    }
    return false;`,
    id,
  );
  return id;
}

// Sends `cat FILE; sentinel` to the tab and resolves in the page once the sentinel has been
// parsed by the terminal emulator; returns the page's elapsed milliseconds and the characters
// the session sent meanwhile.
function timeCatInTab(app, id, file, k) {
  return page(
    app,
    `
    const { invoke, listen } = await import('/base/bridge.js');
    const [id, cmd, sentinel] = args;
    const term = terminalTabs.get(id).term;
    term.clear();
    let chars = 0;
    const unlisten = listen('pty-output', (ev) => { if (ev.payload.id === id) chars += ev.payload.data.length; });
    const t0 = performance.now();
    await new Promise((resolve) => {
      const sub = term.onWriteParsed(() => { if (showsRow(term, sentinel)) { sub.dispose(); resolve(); } });
      invoke('write_to_server', { id, data: cmd + '\\n' });
    });
    unlisten();
    return { ms: performance.now() - t0, chars };`,
    id,
    `clear; cat ${file}; ${sentinelCmd(k)}`,
    sentinel(k),
  );
}

// The emulator alone: the flood's text (CR LF line ends) written straight into the tab's
// emulator in pieces of the page's size, no core and no events; the MB/s it parses and shows.
function timeEmulatorAlone(app, id) {
  return page(
    app,
    `
    const [id, mb] = args;
    const term = terminalTabs.get(id).term;
    const line = 'The quick brown fox jumps over the lazy dog 0123456789 abcdefghijklmnopqrstuvwx\\r\\n';
    const piece = line.repeat(Math.round(65536 / line.length));
    const n = Math.round(mb * 1048576 / piece.length);
    term.clear();
    const t0 = performance.now();
    await new Promise((resolve) => { for (let i = 0; i < n; i++) term.write(piece, i === n - 1 ? resolve : undefined); });
    return (n * piece.length / 1048576) / ((performance.now() - t0) / 1000);`,
    id,
    Math.min(FLOOD_MB, 20),
  );
}

// Starts `cat FILE` in the tab, types Ctrl-C (the byte the key sends) once 5 MB have arrived
// and returns the milliseconds until the shell's answer to a command typed after it is shown.
function timeInterrupt(app, id, file, k) {
  return page(
    app,
    `
    const { invoke, listen } = await import('/base/bridge.js');
    const [id, file, cmd, sentinel] = args;
    const term = terminalTabs.get(id).term;
    term.clear();
    let chars = 0;
    let t0 = 0;
    await new Promise((resolve) => {
      const unlisten = listen('pty-output', (ev) => {
        if (ev.payload.id !== id) return;
        chars += ev.payload.data.length;
        if (t0 || chars < 5e6) return;
        unlisten();
        t0 = performance.now();
        invoke('write_to_server', { id, data: '\\x03' });
        invoke('write_to_server', { id, data: cmd + '\\n' });
        const sub = term.onWriteParsed(() => { if (showsRow(term, sentinel)) { sub.dispose(); resolve(); } });
      });
      invoke('write_to_server', { id, data: 'cat ' + file + '\\n' });
    });
    return performance.now() - t0;`,
    id,
    file,
    sentinelCmd(k),
    sentinel(k),
  );
}

// Median milliseconds from a key sent to its echo parsed by the emulator, in an idle shell.
function timeEcho(app, id, rounds) {
  return page(
    app,
    `
    const { invoke } = await import('/base/bridge.js');
    const [id, rounds] = args;
    const term = terminalTabs.get(id).term;
    const times = [];
    for (let i = 0; i < rounds; i++) {
      const t0 = performance.now();
      await new Promise((resolve) => {
        const sub = term.onWriteParsed(() => { sub.dispose(); resolve(); });
        invoke('write_to_server', { id, data: 'x' });
      });
      times.push(performance.now() - t0);
    }
    await invoke('write_to_server', { id, data: '\\x15' });
    times.sort((a, b) => a - b);
    return times[times.length >> 1];`,
    id,
    rounds,
  );
}

async function benchStart() {
  const big = await makeBigCatalogue();
  const small = [];
  const large = [];
  for (let i = 0; i < 5; i++) {
    small.push(await timeStart(null));
    large.push(await timeStart(big.dir));
  }
  fs.rmSync(big.dir, { recursive: true, force: true });
  const m = (xs, k) => median(xs.map((x) => x[k]));
  console.log('start to tree shown (median of 5; wall = from the session request that starts the program,');
  console.log("  page = from the page's navigation start; then loadData and buildServerTree alone, warm):");
  for (const x of [...small, ...large]) {
    x.load = x.build.load;
    x.build = x.build.build;
  }
  const row = (label, xs) =>
    console.log(
      `  ${label.padEnd(34)} wall ${fmt(m(xs, 'wall'))}, page ${fmt(m(xs, 'inPage'))}, loadData ${m(xs, 'load').toFixed(1)} ms, buildServerTree ${m(xs, 'build').toFixed(1)} ms`,
    );
  row(`first-run catalogue (${small[0].count} server)`, small);
  row(`${big.servers} servers in ${GROUPS} groups`, large);
  console.log(`  difference: ${fmt(m(large, 'wall') - m(small, 'wall'))} wall, ${fmt(m(large, 'inPage') - m(small, 'inPage'))} page`);
}

async function benchThroughput() {
  const file = makeFloodFile();
  const fileChars = fs.statSync(file).size;
  const app = await startBenchWindow();
  const load = () => os.loadavg()[0].toFixed(1);
  try {
    const id = await openLocalTab(app);
    const [cols, rows] = await page(app, 'const t = terminalTabs.get(args[0]).term; return [t.cols, t.rows];', id);
    const rss0 = [webProcessRssMb(app), coreRssMb(app)];
    // Interleaved: page, xterm, VTE, three times; the machine's load moves all three alike.
    const pageRuns = [];
    const xtermMs = [];
    const vteMs = [];
    const loads = [load()];
    for (let i = 0; i < 3; i++) {
      pageRuns.push(await timeCatInTab(app, id, file, i));
      xtermMs.push(await nativeMs('xterm', file, cols, rows));
      vteMs.push(await nativeMs('xfce4-terminal', file, cols, rows));
      loads.push(load());
    }
    const rss1 = [webProcessRssMb(app), coreRssMb(app), coreRssMb(app, 'VmHWM')];
    const p = median(pageRuns.map((r) => r.ms));
    const x = median(xtermMs);
    const v = median(vteMs);
    const mbs = (ms) => (FLOOD_MB / (ms / 1000)).toFixed(1);
    console.log(`terminal output, cat of ${FLOOD_MB} MB in a ${cols}x${rows} terminal (median of 3 interleaved runs each;`);
    console.log(`  load average ${loads.join(' -> ')} on ${os.cpus().length} CPUs):`);
    console.log(`  page tab:       ${fmt(p)} (${mbs(p)} MB/s); characters received ${pageRuns.map((r) => r.chars).join(' / ')}`);
    console.log(`                  for a file of ${fileChars} bytes (one more per line: the terminal's CR), nothing skipped`);
    console.log(`  xterm:          ${fmt(x)} (${mbs(x)} MB/s; its start-up taken off)`);
    console.log(`  xfce4-terminal: ${fmt(v)} (${mbs(v)} MB/s; its start-up taken off)`);
    console.log(`  page throughput / xterm: ${(x / p).toFixed(2)}x   page / xfce4-terminal (VTE): ${(v / p).toFixed(2)}x`);
    const alone = [];
    for (let i = 0; i < 3; i++) alone.push(await timeEmulatorAlone(app, id));
    console.log(
      `  the emulator alone (the same text written in the page, no core): ${alone.map((m) => m.toFixed(1)).join(' / ')} MB/s (load ${load()})`,
    );
    const stops = [];
    for (let i = 0; i < 3; i++) stops.push(await timeInterrupt(app, id, file, 20 + i));
    console.log(`  Ctrl-C while printing the file: the shell answers after ${stops.map((ms) => ms.toFixed(0)).join(' / ')} ms`);
    console.log(`  keystroke echo, idle: median ${(await timeEcho(app, id, 50)).toFixed(1)} ms (load ${load()})`);
    console.log(
      `  memory: web process ${rss0[0].toFixed(0)} -> ${rss1[0].toFixed(0)} MB, core ${rss0[1].toFixed(0)} -> ${rss1[1].toFixed(0)} MB (peak ${rss1[2].toFixed(0)} MB)`,
    );

    // A second tab in the same pane hides the first; flood the hidden one, first with the
    // file once, then with it three times more: the memory stays level and the hidden program
    // runs at full speed (nobody waits for the hidden screen). After each flood the tab is shown
    // (what it is given then is counted) and hidden again.
    const second = await openLocalTab(app);
    const rss = [[webProcessRssMb(app), coreRssMb(app)]];
    const held = [];
    const hiddenMs = [];
    for (const [k, times] of [
      [9, 1],
      [10, 3],
    ]) {
      const done = `${file}.done-${k}`;
      const cmd = `for i in $(seq ${times}); do cat ${file}; done; ${sentinelCmd(k)}; touch ${done}`;
      const t0 = Date.now();
      await page(
        app,
        `
        const { invoke } = await import('/base/bridge.js');
        await invoke('write_to_server', { id: args[0], data: args[1] + '\\n' });`,
        id,
        cmd,
      );
      while (!fs.existsSync(done)) await sleep(50);
      hiddenMs.push(Date.now() - t0);
      fs.rmSync(done, { force: true });
      await sleep(1000);
      rss.push([webProcessRssMb(app), coreRssMb(app)]);
      held.push(
        await page(
          app,
          `
        const { activateTab } = await import('/workspace/tabs.js');
        const [id, sentinel, other] = args;
        const term = terminalTabs.get(id).term;
        const write = term.write.bind(term);
        let written = 0;
        term.write = (data, cb) => { written += data.length; return write(data, cb); };
        activateTab(id);
        const b = term.buffer.active;
        const seen = () => {
          for (let y = Math.max(0, b.length - term.rows - 2); y < b.length; y++) {
            if ((b.getLine(y)?.translateToString(true) || '').includes(sentinel)) return true;
          }
          return false;
        };
        while (!seen()) await new Promise((r) => setTimeout(r, 50));
        delete term.write;
        activateTab(other);
        return written;`,
          id,
          sentinel(k),
          second,
        ),
      );
    }
    console.log(`hidden tab flooded with ${FLOOD_MB} MB, then ${3 * FLOOD_MB} MB more (load ${load()}):`);
    console.log(
      `  written when shown: ${held.join(' / ')} characters (cap 262144); the floods took ${hiddenMs.map((ms) => fmt(ms)).join(' / ')}`,
    );
    console.log(
      `  web process RSS ${rss.map((r) => r[0].toFixed(0)).join(' -> ')} MB, core RSS ${rss.map((r) => r[1].toFixed(0)).join(' -> ')} MB (peak ${coreRssMb(app, 'VmHWM').toFixed(0)} MB)`,
    );
  } finally {
    await closeApp(app);
    fs.rmSync(file, { force: true });
  }
}

async function main() {
  for (const program of ['xterm', 'xfce4-terminal']) {
    try {
      execFileSync('which', [program], { stdio: 'ignore' });
    } catch (_) {
      console.error(`${program} is not installed (scripts/setup installs it)`);
      process.exit(1);
    }
  }
  const only = process.argv[2];
  if (!only || only === 'start') await benchStart();
  if (!only || only === 'throughput') await benchThroughput();
  if (!only || only === 'catalogue') await benchCatalogue();
  if (!only || only === 'tabs') await benchTabs();
  if (!only || only === 'sequences') await benchSequences();
  if (!only || only === 'output') await benchOutput();
}

// The driver's pipes may outlive it in orphaned helpers, so the run ends explicitly.
main().then(
  () => process.exit(0),
  (e) => {
    console.error(e);
    process.exit(1);
  },
);
