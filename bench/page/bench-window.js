// What the page benchmarks share: the program started in a window of one fixed size (so that
// terminals, lists and the graph measure the same in every run), the machine's load, and a
// command timed in a native terminal.
'use strict';

const fs = require('node:fs');
const { spawn } = require('node:child_process');
const { startApp } = require('../../tests/e2e/harness');

// The program in a 1280 x 900 window (a window manager that refuses the size leaves it as is);
// `options` as startApp takes them (`binary`: another build's program).
async function startBenchWindow(options = {}) {
  const app = await startApp(options);
  await app.driver
    .manage()
    .window()
    .setRect({ width: 1280, height: 900 })
    .catch(() => {});
  return app;
}

// Runs `body` as an async function's body in the page, with the page's `state`, `terminalTabs`,
// `terminalState`, `invoke` and `listen` in scope and the extra arguments as `args`; resolves
// with what it returns. The answer travels as JSON text: the driver could not read some plain
// results back. `scriptMs` is how long the driver lets one call run.
async function inPage(app, body, args = [], scriptMs = 900000) {
  await app.driver.manage().setTimeouts({ script: scriptMs });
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

// Opens a terminal tab on the local server; resolves with its id once its prompt shows.
function openLocalTab(app) {
  return inPage(
    app,
    `
    const { openTab } = await import('/terminal/tabs.js');
    await openTab(state.servers.find((s) => s.host === '127.0.0.1' || s.host === 'localhost'));
    const id = terminalState.sessionCounter;
    for (let i = 0; i < 600; i++) {
      const b = terminalTabs.get(id).term.buffer.active;
      if (b.getLine(b.cursorY + b.baseY).translateToString(true).trim() !== '') return id;
      await new Promise((r) => setTimeout(r, 50));
    }
    throw new Error('no prompt in tab ' + id);`,
  );
}

// The 1, 5 and 15 minute load averages: the machine may be shared.
const loadAverage = () => fs.readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');

// `command` (FILE replaced by the file) in a native terminal of the same size; resolves with
// the milliseconds until the terminal has exited.
function timeCatInNative(program, file, cols, rows, command) {
  const argv =
    program === 'xterm'
      ? ['-geometry', `${cols}x${rows}`, '-e', 'sh', '-c', command.replace('FILE', file)]
      : ['--disable-server', `--geometry=${cols}x${rows}`, '-x', 'sh', '-c', command.replace('FILE', file)];
  return new Promise((resolve, reject) => {
    const t0 = process.hrtime.bigint();
    const child = spawn(program, argv, { stdio: 'ignore' });
    child.on('error', reject);
    child.on('exit', () => resolve(Number(process.hrtime.bigint() - t0) / 1e6));
  });
}

// The native terminal's time for the file, its start-up (a run of `true`) taken off.
async function nativeMs(program, file, cols, rows) {
  const idle = await timeCatInNative(program, file, cols, rows, 'true');
  const run = await timeCatInNative(program, file, cols, rows, 'cat FILE');
  return Math.max(1, run - idle);
}

module.exports = { startBenchWindow, inPage, openLocalTab, loadAverage, nativeMs };
