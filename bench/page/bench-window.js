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

module.exports = { startBenchWindow, loadAverage, nativeMs };
