// Terminal output in a shown tab against native terminals, in the real window: `cat` of plain
// text and of the four escape-heavy shapes of output-shapes.js, each timed until the emulator
// has parsed a sentinel printed after it (nothing is skipped on the way), beside the same `cat`
// in xterm and in a VTE terminal (xfce4-terminal) of the same size, and, with SKELVANE_REF_BIN
// (another build's program, bench/page/run --against REF makes one), the same in that build's
// window; sides interleaved, their order turning every round. Printed per shape: the medians,
// page / VTE, page / xterm and page / REF; the emulator alone on the same text (written in
// the page, no core) and the tab's rate against it; and where the tab's time went: events and
// their mean size, the page's parse and render time (xterm.js's own write and render steps,
// timed from outside), and the CPU time of the web process and of the program's own process.
'use strict';

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { startBenchWindow, inPage, openLocalTab, loadAverage, nativeMs } = require('./bench-window');
const { descendants } = require('../../tests/e2e/terminal-helpers');
const { SHAPES } = require('./output-shapes');

const ROUNDS = Number(process.env.BENCH_ROUNDS || 3);
const PLAIN_MB = Number(process.env.BENCH_PLAIN_MB || 30);
const REF_BIN = process.env.SKELVANE_REF_BIN || '';
// A comma-separated subset of plain,colours,editor,scroll,sparse (default: all).
const ONLY = process.env.BENCH_SHAPES ? process.env.BENCH_SHAPES.split(',') : null;
const sentinelCmd = (k) => `echo; echo OUT-$((6*7+${k}))-DONE`;
const sentinel = (k) => `OUT-${42 + k}-DONE`;

const page = (app, body, ...args) => inPage(app, body, args);

// CPU seconds (user + system) of the program's process and of its web process so far.
function cpuSeconds(app) {
  const tick = 100; // USER_HZ on Linux
  const of = (name) =>
    descendants(app.driverProcess.pid).reduce((sum, pid) => {
      try {
        if (!fs.readFileSync(`/proc/${pid}/comm`, 'utf8').startsWith(name)) return sum;
        const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
        const f = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
        return sum + (Number(f[11]) + Number(f[12])) / tick;
      } catch (_) {
        return sum;
      }
    }, 0);
  return { core: of('skelvane'), web: of('WebKitWebProces') };
}

// Sends `cat FILE; sentinel` to the tab; resolves once the sentinel has been parsed, with the
// page's milliseconds, the events and code units received, and the time xterm.js spent in its
// parse and render steps meanwhile (its own methods wrapped for the run).
async function pageRun(app, id, file, k) {
  const cpu0 = cpuSeconds(app);
  const r = await page(
    app,
    `
    const [id, cmd, sentinel] = args;
    const term = terminalTabs.get(id).term;
    const core = term._core;
    const writes = core._writeBuffer;
    const render = core._renderService;
    const parse = writes._action;
    // The page's own wrapper (its frame pacer) stays under this one, and comes back after.
    const ownRows = Object.prototype.hasOwnProperty.call(render, '_renderRows');
    const rows = render._renderRows;
    // The count bound, where the build has one (its filter, on the tab's own instance).
    const counts = terminalTabs.get(id)._counts;
    const got = { events: 0, chars: 0, parseMs: 0, renderMs: 0, frames: 0, writes: 0, boundMs: counts ? 0 : undefined };
    if (counts) {
      const filter = counts.filter;
      counts.filter = (...a) => { const t = performance.now(); try { return filter.apply(counts, a); } finally { got.boundMs += performance.now() - t; } };
    }
    writes._action = (...a) => { const t = performance.now(); try { return parse(...a); } finally { got.parseMs += performance.now() - t; got.writes++; } };
    render._renderRows = (...a) => { const t = performance.now(); try { return rows.apply(render, a); } finally { got.renderMs += performance.now() - t; got.frames++; } };
    const showsSentinel = () => {
      const b = term.buffer.active;
      for (let y = Math.max(0, b.length - term.rows - 2); y < b.length; y++) {
        const l = b.getLine(y);
        if (l && l.translateToString(true) === sentinel) return true;
      }
      return false;
    };
    term.clear();
    const unlisten = listen('pty-output', (ev) => { if (ev.payload.id === id) { got.events++; got.chars += ev.payload.data.length; } });
    const t0 = performance.now();
    await new Promise((resolve) => {
      const sub = term.onWriteParsed(() => { if (showsSentinel()) { sub.dispose(); resolve(); } });
      invoke('write_to_server', { id, data: cmd + '\\n' });
    });
    got.ms = performance.now() - t0;
    unlisten();
    writes._action = parse;
    if (counts) delete counts.filter;
    if (ownRows) render._renderRows = rows;
    else delete render._renderRows;
    return got;`,
    id,
    `cat ${file}; ${sentinelCmd(k)}`,
    sentinel(k),
  );
  const cpu1 = cpuSeconds(app);
  return { ...r, coreCpu: cpu1.core - cpu0.core, webCpu: cpu1.web - cpu0.web };
}

// The emulator alone: the text (as the terminal gives it: CR LF line ends) written straight into
// the tab's emulator in 64 KiB pieces, no core and no events; MB/s. The text is handed to the
// page once per shape.
async function emulatorAlone(app, id, name, text) {
  await page(app, `(window.__outputTexts ||= {})[args[0]] = args[1];`, name, text);
  return page(
    app,
    `
    const [id, name] = args;
    const term = terminalTabs.get(id).term;
    const text = window.__outputTexts[name];
    const piece = 65536;
    term.clear();
    const t0 = performance.now();
    await new Promise((resolve) => {
      for (let at = 0; at < text.length; at += piece) term.write(text.slice(at, at + piece), at + piece >= text.length ? resolve : undefined);
    });
    term.write('\\x1b[0m\\x1b[r\\x1b[H\\x1b[2J');
    return (text.length / 1048576) / ((performance.now() - t0) / 1000);`,
    id,
    name,
  );
}

function makeFiles(dir, cols, rows) {
  const files = [];
  const plain = path.join(dir, 'plain.txt');
  const line = 'The quick brown fox jumps over the lazy dog 0123456789 abcdefghijklmnopqrstuvwx\n';
  fs.writeFileSync(plain, line.repeat(Math.round((PLAIN_MB * 1048576) / line.length)));
  files.push({ name: 'plain', file: plain, what: `cat of plain text (${line.length} byte lines)` });
  for (const shape of SHAPES) {
    const file = path.join(dir, `${shape.name}.out`);
    fs.writeFileSync(file, shape.make(cols, rows, shape.mb * 1e6));
    files.push({ name: shape.name, file, what: shape.what });
  }
  for (const f of files) f.mb = fs.statSync(f.file).size / 1e6;
  return ONLY ? files.filter((f) => ONLY.includes(f.name)) : files;
}

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  const mid = Math.floor(s.length / 2);
  return s.length % 2 ? s[mid] : (s[mid - 1] + s[mid]) / 2;
};
const turned = (xs, r) => xs.slice(r % xs.length).concat(xs.slice(0, r % xs.length));

// Only the window being timed is on the screen; the others wait beside it, idle.
async function showOnly(pages, shown) {
  for (const side of pages) {
    await side.app.driver
      .manage()
      .window()
      .setRect({ x: side === shown ? 0 : 1300, y: 0 })
      .catch(() => {});
  }
}

async function benchOutput() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'skelvane-bench-output-'));
  const pages = [{ label: 'page', app: await startBenchWindow() }];
  if (REF_BIN) pages.push({ label: 'REF page', app: await startBenchWindow({ binary: REF_BIN }) });
  try {
    for (const side of pages) {
      await showOnly(pages, side);
      side.id = await openLocalTab(side.app);
      side.size = await page(side.app, 'const t = terminalTabs.get(args[0]).term; return [t.cols, t.rows];', side.id);
    }
    const [cols, rows] = pages[0].size;
    for (const side of pages.slice(1)) {
      if (side.size.join('x') !== pages[0].size.join('x')) console.log(`  (${side.label} is ${side.size.join('x')}, not ${cols}x${rows})`);
    }
    const files = makeFiles(dir, cols, rows);
    const sides = [
      ...pages.map((p) => ({ label: p.label, run: (f, k) => pageRun(p.app, p.id, f.file, k), p })),
      { label: 'xterm', run: (f) => nativeMs('xterm', f.file, cols, rows).then((ms) => ({ ms })) },
      { label: 'VTE', run: (f) => nativeMs('xfce4-terminal', f.file, cols, rows).then((ms) => ({ ms })) },
    ];
    const runs = new Map(files.map((f) => [f.name, new Map(sides.map((s) => [s.label, []]))]));
    const loads = [loadAverage()];
    let k = 0;
    for (let round = 0; round < ROUNDS; round++) {
      for (const f of files) {
        for (const side of turned(sides, round)) {
          if (side.p) await showOnly(pages, side.p);
          runs
            .get(f.name)
            .get(side.label)
            .push(await side.run(f, k++ % 50));
        }
      }
      loads.push(loadAverage());
    }
    const alone = new Map();
    for (const side of pages) {
      await showOnly(pages, side);
      for (const f of files) {
        const text = fs.readFileSync(f.file, 'latin1').replace(/\n/g, '\r\n');
        const rates = [];
        for (let i = 0; i < ROUNDS; i++) rates.push(await emulatorAlone(side.app, side.id, f.name, text));
        alone.set(`${side.label} ${f.name}`, median(rates));
      }
    }
    loads.push(loadAverage());
    report({ files, sides, runs, alone, pages, cols, rows, loads });
  } finally {
    for (const side of pages) {
      try {
        await side.app.close();
      } catch (_) {
        /* leftovers of a temporary home */
      }
    }
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

function report({ files, sides, runs, alone, pages, cols, rows, loads }) {
  const ms = (f, label) =>
    median(
      runs
        .get(f.name)
        .get(label)
        .map((r) => r.ms),
    );
  const ratio = (a, b) => `${(b / a).toFixed(2)}x`;
  console.log(`terminal output in a shown ${cols}x${rows} tab, each timed to a sentinel after it; native terminals of the same size,`);
  console.log(
    `  their start-up taken off; median of ${ROUNDS} interleaved rounds (load average ${loads.join(' -> ')} on ${os.cpus().length} CPUs)`,
  );
  const head = ['shape', 'MB', ...sides.map((s) => s.label), 'page/VTE', 'page/xterm'];
  if (pages.length > 1) head.push('REF/VTE', 'page/REF');
  const rowsOut = [head];
  for (const f of files) {
    const row = [f.name, f.mb.toFixed(1), ...sides.map((s) => `${(ms(f, s.label) / 1000).toFixed(2)} s`)];
    row.push(ratio(ms(f, 'page'), ms(f, 'VTE')), ratio(ms(f, 'page'), ms(f, 'xterm')));
    if (pages.length > 1) row.push(ratio(ms(f, 'REF page'), ms(f, 'VTE')), ratio(ms(f, 'page'), ms(f, 'REF page')));
    rowsOut.push(row);
  }
  const widths = head.map((_, i) => Math.max(...rowsOut.map((r) => r[i].length)));
  for (const r of rowsOut) console.log('  ' + r.map((c, i) => (i === 0 ? c.padEnd(widths[i]) : c.padStart(widths[i]))).join('  '));
  for (const f of files) console.log(`  ${f.name}: ${f.what}`);
  console.log('the emulator alone (the same text written in the page in 64 KiB pieces, no core), and the tab against it:');
  for (const side of pages) {
    const parts = files.map((f) => {
      const a = alone.get(`${side.label} ${f.name}`);
      const tab = f.mb / 1.048576 / (ms(f, side.label) / 1000);
      return `${f.name} ${a.toFixed(1)} MB/s (tab ${(tab / a).toFixed(2)}x)`;
    });
    console.log(`  ${side.label}: ${parts.join(', ')}`);
  }
  console.log('where the time went (medians per run): events, mean event, parse and render in the page, CPU of web process / core:');
  for (const side of pages) {
    for (const f of files) {
      const rs = runs.get(f.name).get(side.label);
      const m = (key) => median(rs.map((r) => r[key]));
      const wall = m('ms');
      console.log(
        `  ${side.label.padEnd(8)} ${f.name.padEnd(7)} ${m('events').toFixed(0).padStart(6)} events of ${(m('chars') / m('events') / 1024).toFixed(0).padStart(5)} Ki,` +
          ` parse ${m('parseMs').toFixed(0).padStart(5)} ms (${((100 * m('parseMs')) / wall).toFixed(0)} %), render ${m('renderMs').toFixed(0).padStart(5)} ms in ${m('frames')} frames,` +
          (rs[0].boundMs === undefined ? '' : ` count bound ${m('boundMs').toFixed(0)} ms,`) +
          ` CPU web ${m('webCpu').toFixed(2)} s, core ${m('coreCpu').toFixed(2)} s, of ${(wall / 1000).toFixed(2)} s`,
      );
    }
  }
}

module.exports = { benchOutput };
